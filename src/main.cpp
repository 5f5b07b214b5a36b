// lork-alarm: the central station of the alarm network. It runs in its working
// directory, which holds one directory per exchange: the current directory,
// the one of --workdir, or for a start from the menu the stored one (see
// app/workdir.h).

#include "alarms/records.h"
#include "app/autostart.h"
#include "app/endsignals.h"
#include "app/instancelock.h"
#include "app/language.h"
#include "app/runcontrol.h"
#include "app/sitecheck.h"
#include "app/station.h"
#include "app/workdir.h"
#include "ui/errorbox.h"
#include "ui/mainwindow.h"
#include "ui/statusform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

// How long a second start waits for a station that is still starting.
constexpr auto kRaiseLimit = 60s;

// --help in English and in Russian; it is printed in the language of the
// screen this command line would give (--lang, the settings, the locale).
const char* const kHelpEnglish =
    "Usage: lork-alarm [--lang ru|en] [OPTION [VALUE]]\n"
    "The central station of the alarm network for telephone exchanges.\n"
    "It runs in its working directory, which holds one directory per exchange,\n"
    "and keeps its settings in $XDG_CONFIG_HOME/НПФ Велтра/ЛОРК_ЗЛК.conf.\n"
    "\n"
    "Without an option the station starts in the current directory; when one\n"
    "is already running (or starting) for this user, that one is brought to the\n"
    "front instead. The station needs a desktop session; without one, run it\n"
    "under a virtual display: xvfb-run -a lork-alarm\n"
    "\n"
    "  --lang ru|en  before any other option: the language of the screen and of\n"
    "              this help (Russian or English); without it the settings'\n"
    "              key Станция/Язык (ru or en) decides, else the locale\n"
    "              (LC_ALL, LC_MESSAGES, LANG): English gives English, any\n"
    "              other Russian\n"
    "\n"
    "Options that start the station:\n"
    "  --workdir DIR  in DIR, which is also stored in the settings as the\n"
    "              working directory of starts from the menu and at login\n"
    "  --from-menu in the stored working directory (the menu entry passes it);\n"
    "              without one stored, it says how to store one and ends\n"
    "  --at-login  as --from-menu, for the autostart entry: a modem port that\n"
    "              does not open at the start is shown failed and tried again\n"
    "              every few seconds instead of ending the start\n"
    "\n"
    "Options, sent to the station running for this user:\n"
    "  --pause     pause work: the modem line is dropped and the port closed\n"
    "  --resume    resume work: the port reopens two seconds later\n"
    "  --show      show the main window\n"
    "  --state     print the state line, run mode, window, port and messages,\n"
    "              and each destination's state (dest-mqtt=up,queued=0)\n"
    "\n"
    "  --check [DIR]  check the working directory DIR (the current directory\n"
    "              when not given) and the settings without starting the\n"
    "              station: the exchanges it would load, in the order of its\n"
    "              register, every passport it would refuse, the files it could\n"
    "              not read and the settings check; then each destination of the\n"
    "              events (the command, the MQTT broker) is tried once: the\n"
    "              broker connected to, the command looked for; no event is\n"
    "              sent. Nothing is opened (the port neither), made or written.\n"
    "  --autostart on|off  on: the desktop session starts the station at\n"
    "              login (the entry $XDG_CONFIG_HOME/autostart/lork-alarm.desktop\n"
    "              is written), in the current directory, which is stored as\n"
    "              the working directory as --workdir stores it;\n"
    "              off: no longer (that entry is removed)\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 on success; 1 when no station answered a message (a second\n"
    "start waits up to a minute for one that is still starting), or when the\n"
    "station could not start (no desktop session, invalid settings, no\n"
    "exchange, event log, no working directory stored for --from-menu); 2 for\n"
    "arguments that are not understood and for a --workdir DIR that is no\n"
    "directory.\n"
    "--check ends with 0 only when the station would start with every exchange\n"
    "there loaded and every destination answers, 1 when not, 2 when DIR is no\n"
    "directory.\n"
    "--autostart ends with 1 when the entry cannot be written or removed, 2 for\n"
    "a value other than on or off.\n";

const char* const kHelpRussian =
    "Использование: lork-alarm [--lang ru|en] [ПАРАМЕТР [ЗНАЧЕНИЕ]]\n"
    "Центральная станция аварийной сигнализации телефонных станций (АТС).\n"
    "Она работает в своём рабочем каталоге, где у каждой АТС свой каталог,\n"
    "а настройки хранит в $XDG_CONFIG_HOME/НПФ Велтра/ЛОРК_ЗЛК.conf.\n"
    "\n"
    "Без параметра станция запускается в текущем каталоге; если для этого\n"
    "пользователя она уже работает (или запускается), на передний план\n"
    "выводится она. Станции нужен сеанс рабочего стола; без него запускайте её\n"
    "на виртуальном экране: xvfb-run -a lork-alarm\n"
    "\n"
    "  --lang ru|en  перед любым другим параметром: язык экрана и этой справки\n"
    "              (русский или английский); без него решает ключ настроек\n"
    "              Станция/Язык (ru или en), иначе локаль (LC_ALL, LC_MESSAGES,\n"
    "              LANG): английская даёт английский, любая другая русский\n"
    "\n"
    "Параметры, которые запускают станцию:\n"
    "  --workdir DIR  в каталоге DIR, который также сохраняется в настройках как\n"
    "              рабочий каталог запусков из меню и при входе в систему\n"
    "  --from-menu в сохранённом рабочем каталоге (его передаёт пункт меню);\n"
    "              если он не сохранён, говорит, как его сохранить, и завершается\n"
    "  --at-login  как --from-menu, для автозапуска: порт модема, который не\n"
    "              открылся при запуске, показывается в отказе и открывается\n"
    "              снова каждые несколько секунд, а запуск не прекращается\n"
    "\n"
    "Параметры, которые посылаются станции, работающей для этого пользователя:\n"
    "  --pause     приостановить работу: линия модема освобождается, порт\n"
    "              закрывается\n"
    "  --resume    возобновить работу: порт открывается через две секунды\n"
    "  --show      показать главное окно\n"
    "  --state     вывести строку состояния: режим работы, окно, порт и\n"
    "              сообщения, и состояние каждого получателя событий\n"
    "              (dest-mqtt=up,queued=0)\n"
    "\n"
    "  --check [DIR]  проверить рабочий каталог DIR (текущий, если не указан) и\n"
    "              настройки, не запуская станцию: АТС, которые она загрузит, в\n"
    "              порядке её списка, каждый паспорт, который она отвергнет,\n"
    "              файлы, которые не удалось прочитать, и проверку настроек;\n"
    "              затем каждый получатель событий (команда, брокер MQTT)\n"
    "              проверяется один раз: к брокеру подключается, команда\n"
    "              ищется; события не посылаются. Ничего не открывается (порт\n"
    "              тоже), не создаётся и не записывается.\n"
    "  --autostart on|off  on: сеанс рабочего стола запускает станцию при входе\n"
    "              в систему (записывается файл\n"
    "              $XDG_CONFIG_HOME/autostart/lork-alarm.desktop) в текущем\n"
    "              каталоге, который сохраняется как рабочий, как это делает\n"
    "              --workdir;\n"
    "              off: больше не запускает (этот файл удаляется)\n"
    "  --help      показать эту справку\n"
    "  --version   показать версию\n"
    "\n"
    "Код завершения: 0 при успехе; 1, если ни одна станция не ответила на\n"
    "сообщение (повторный запуск ждёт до минуты ту, что ещё запускается), или\n"
    "если станция не смогла запуститься (нет сеанса рабочего стола, неверные\n"
    "настройки, нет ни одной АТС, журнал событий, для --from-menu не сохранён\n"
    "рабочий каталог); 2 для непонятных аргументов и для --workdir DIR, если\n"
    "DIR не каталог.\n"
    "--check завершается с 0, только если станция запустилась бы со всеми АТС\n"
    "этого каталога и каждый получатель отвечает, с 1 иначе, с 2, если DIR не\n"
    "каталог.\n"
    "--autostart завершается с 1, если файл не удалось записать или удалить, с 2\n"
    "для значения, отличного от on и off.\n";

// What an option takes after it.
enum class Takes {
    Nothing,
    OptionalValue, // the next argument, when there is one
    Value,
};

struct OptionRule {
    const char* name;
    Takes takes;
};

constexpr OptionRule kOptions[] = {
    {"--help", Takes::Nothing},
    {"--version", Takes::Nothing},
    {"--pause", Takes::Nothing},
    {"--resume", Takes::Nothing},
    {"--show", Takes::Nothing},
    {"--state", Takes::Nothing},
    {"--check", Takes::OptionalValue},
    {"--autostart", Takes::Value},
    {app::kWorkDirOption, Takes::Value},
    {app::kFromMenuOption, Takes::Nothing},
    {app::kAtLoginOption, Takes::Nothing},
};

// The command line: no option (the station starts), or one option of
// kOptions with the value it takes; before either, "--lang ru|en" may choose
// the language of the screen.
struct CommandLine {
    std::optional<app::Language> language; // --lang
    std::string option;                    // empty: no option
    std::optional<std::string> value;
};

// The command line, or nothing after a message on standard error when it is
// not understood.
std::optional<CommandLine> ReadCommandLine(int argc, char** argv) {
    CommandLine line;
    int first = 1; // the option's place
    if (argc >= 2 && std::strcmp(argv[1], "--lang") == 0) {
        if (argc < 3) {
            std::fprintf(stderr, "lork-alarm: --lang needs a value (ru or en); see --help\n");
            return std::nullopt;
        }
        line.language = app::LanguageNamed(QString::fromLocal8Bit(argv[2]));
        if (!line.language) {
            std::fprintf(stderr, "lork-alarm: --lang %s: not ru or en; see --help\n", argv[2]);
            return std::nullopt;
        }
        first = 3;
    }
    if (argc <= first)
        return line;
    line.option = argv[first];
    const OptionRule* rule = nullptr;
    for (const OptionRule& r : kOptions)
        if (line.option == r.name)
            rule = &r;
    if (!rule && line.option.starts_with("--") && argc == first + 1) {
        std::fprintf(stderr, "lork-alarm: unknown option %s; see --help\n", argv[first]);
        return std::nullopt;
    }
    const int most = first + (!rule || rule->takes == Takes::Nothing ? 1 : 2);
    if (!rule || argc > most) {
        std::fprintf(stderr, "lork-alarm: unexpected arguments; see --help\n");
        return std::nullopt;
    }
    if (rule->takes == Takes::Value && argc < first + 2) {
        std::fprintf(stderr, "lork-alarm: %s needs a value; see --help\n", argv[first]);
        return std::nullopt;
    }
    if (argc == first + 2)
        line.value = argv[first + 1];
    return line;
}

// The station's windows need a display. Without one Qt would end the
// process with its own fault (and a core dump), which tells an operator on
// a console little.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}

// The station's texts are UTF-8 (Qt's 8-bit encoding), but the window
// system's own part of a window (the title as WM_NAME, which older window
// managers and xdotool read) is made in the C library's character type. With
// no locale set, or one that is not installed (a container, a fresh server),
// that is plain ASCII, and the title would go out as Latin-1 bytes of its
// UTF-8. The UTF-8 form of the locale is taken then, else C.UTF-8. Called
// after QApplication, which sets the locale from the environment.
void UseUtf8CharacterType() {
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        return;
    std::string name = std::setlocale(LC_CTYPE, nullptr);
    name = name.substr(0, name.find_first_of(".@")) + ".UTF-8";
    if (std::setlocale(LC_CTYPE, name.c_str()) == nullptr)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

int SendCommand(int argc, char** argv, const app::RunControlMessage& message) {
    QCoreApplication app(argc, argv);
    // A socket in a folder that another user could have made is not trusted.
    if (const app::RunControlPlace place = app::RunControlDir(); !place.unsafe.isEmpty()) {
        std::fprintf(stderr, "lork-alarm: the run-control folder %s cannot be used safely (%s)\n",
                     place.folder.toLocal8Bit().constData(),
                     place.unsafe.toLocal8Bit().constData());
        return 1;
    }
    const std::optional<QString> answer = app::SendToStation(message);
    if (!answer) {
        std::fprintf(stderr, "lork-alarm: no station is running for this user\n");
        return 1;
    }
    if (message.kind == app::RunControlMessage::Kind::State)
        std::printf("%s\n", answer->toUtf8().constData());
    return 0;
}

// Single instance: this process may go on as the station only while it holds
// the instance lock. Returns the exit status when it is to end at once:
// another station holds the lock and has been asked to come to the front.
// Nothing here touches the working directory or the run-control socket.
std::optional<int> SecondStartStatus(app::InstanceLock& lock) {
    using State = app::InstanceLock::State;
    switch (lock.TryTake()) {
    case State::Held:
        return std::nullopt;
    case State::Busy: {
        const auto tryTake = [&] { return lock.TryTake() == State::Held; };
        switch (app::RaiseRunningStation(tryTake, kRaiseLimit)) {
        case app::SecondStart::Raised:
            return 0;
        case app::SecondStart::LockTaken: // that station has ended: this one starts
            return std::nullopt;
        case app::SecondStart::NoAnswer:
            break;
        }
        std::fprintf(stderr, "lork-alarm: the station running for this user does not answer\n");
        return 1;
    }
    case State::Unavailable:
        break;
    }
    // Without the lock this start cannot know that no station runs: it
    // touches nothing and ends.
    std::fprintf(
        stderr,
        "lork-alarm: the instance lock %s cannot be taken safely (%s); no station started\n",
        lock.Path().toLocal8Bit().constData(), lock.Why().toLocal8Bit().constData());
    return 1;
}

// SIGTERM, SIGINT and SIGHUP end the station the way "Работа" -> "Выход" does:
// the port closed with the modem line dropped, the event log closed.
std::unique_ptr<app::EndSignals> EndOnSignals(app::Station& station) {
    return std::make_unique<app::EndSignals>([&station](int signal) {
        std::fprintf(stderr, "lork-alarm: %s: ending\n", app::SignalName(signal));
        station.Guarded([&] { station.ExitAction(); });
        // A box or the settings dialog of the start-up, open now, waits for
        // nobody: each is closed, and the start-up goes no further.
        ui::CloseModalWindows();
    });
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<CommandLine> line = ReadCommandLine(argc, argv);
    if (!line)
        return 2;
    const std::string& opt = line->option;
    if (opt == "--help") {
        QCoreApplication core(argc, argv); // for the settings file's place
        const app::Language language =
            app::ChooseLanguage(line->language, config::SettingsStore().LanguageWord(),
                                QProcessEnvironment::systemEnvironment());
        std::fputs(language == app::Language::English ? kHelpEnglish : kHelpRussian, stdout);
        return 0;
    }
    if (opt == "--version") {
        std::printf("lork-alarm %s\n", LORK_VERSION);
        return 0;
    }
    if (opt == "--pause")
        return SendCommand(argc, argv, app::RunControlMessage::Control(app::RunControl::Pause));
    if (opt == "--resume")
        return SendCommand(argc, argv, app::RunControlMessage::Control(app::RunControl::Resume));
    if (opt == "--show")
        return SendCommand(argc, argv, app::RunControlMessage::Control(app::RunControl::Show));
    if (opt == "--state")
        return SendCommand(argc, argv, app::RunControlMessage::State());
    if (opt == "--check") {
        QCoreApplication core(argc, argv);
        return app::RunSiteCheck(line->value ? std::optional<QByteArray>(line->value->c_str())
                                             : std::nullopt);
    }
    if (opt == "--autostart") {
        QCoreApplication core(argc, argv);
        const app::AutostartOutcome done = app::SetAutostart(
            QString::fromLocal8Bit(line->value->c_str()), QCoreApplication::applicationFilePath(),
            QDir::currentPath(), config::SettingsStore());
        if (done.exitStatus == 0)
            std::printf("%s\n", done.line.toLocal8Bit().constData());
        else
            std::fprintf(stderr, "lork-alarm: %s\n", done.line.toLocal8Bit().constData());
        return done.exitStatus;
    }

    std::optional<QString> workDir; // --workdir DIR, absolute
    if (opt == app::kWorkDirOption) {
        QString error;
        workDir = app::WorkDirArgument(QFile::decodeName(line->value->c_str()), &error);
        if (!workDir) {
            std::fprintf(stderr, "lork-alarm: --workdir: %s\n", error.toLocal8Bit().constData());
            return 2;
        }
    }

    if (!HasDisplay()) {
        std::fprintf(stderr, "lork-alarm: no desktop session (DISPLAY is not set); start it in "
                             "one, or under a virtual display: xvfb-run -a lork-alarm\n");
        return 1;
    }
    QApplication application(argc, argv);
    UseUtf8CharacterType();
    if (!app::InstallTranslations(
            application, app::ChooseLanguage(line->language, config::SettingsStore().LanguageWord(),
                                             QProcessEnvironment::systemEnvironment())))
        std::fprintf(stderr, "lork-alarm: a translation of the screen could not be loaded\n");

    // A station already runs (or starts) for this user: bring it up and end,
    // touching nothing here. The lock is held until the process ends.
    app::InstanceLock lock;
    if (const std::optional<int> status = SecondStartStatus(lock))
        return *status;
    const bool atLogin = opt == app::kAtLoginOption;
    if (!app::EnterWorkDir(
            opt == app::kFromMenuOption || atLogin ? app::Launch::Menu : app::Launch::Shell,
            workDir, config::SettingsStore(),
            [](const QString& fault) { ui::ErrorBox(nullptr, ui::ErrorCaption(), fault); }))
        return 1;

    QApplication::setQuitOnLastWindowClosed(false); // hidden or paused, it still runs
    // A file-size limit (ulimit -f) fails the write that goes past it, as a
    // full disk does, instead of ending the station: the records report it
    // and the alarms are still taken.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication::setApplicationName(QStringLiteral("lork-alarm"));

    ui::TVeltraForm form;
    ui::TMyStatusForm status;
    app::Station station(form, QDir::current(), config::SettingsStore());
    form.Attach(station, status);
    station.KeepTryingMissingPort(atLogin);
    const std::unique_ptr<app::EndSignals> endSignals = EndOnSignals(station);

    app::RunControlServer server({
        [&](int lParam) { station.Guarded([&] { station.OnRunControl(lParam); }); },
        [&] {
            form.BringToFront();
            station.OnRunControl(static_cast<int>(app::RunControl::Show));
        },
        [&] { return station.StateLine(); },
    });
    if (!server.Listen())
        std::fprintf(stderr, "lork-alarm: the run-control socket could not be opened\n");

    try {
        station.FormCreate();
    } catch (const std::exception& e) {
        form.ShowFault(app::FaultText(QString::fromUtf8(e.what())));
        station.FormDestroy();
        return 1;
    }
    form.StartMainTimer();

    if (!station.StartupCheck() || !station.StartupScan()) {
        if (endSignals->Received()) // ended in order, the window closed
            return 0;
        station.FormDestroy();
        return 1;
    }
    if (endSignals->Received()) // ended while a start-up dialog was open
        return 0;
    return QApplication::exec();
}
