// lork-alarm: the central station of the alarm network. It runs in its working
// directory (the current directory), which holds one directory per exchange.

#include "alarms/records.h"
#include "app/instancelock.h"
#include "app/runcontrol.h"
#include "app/station.h"
#include "ui/mainwindow.h"
#include "ui/statusform.h"

#include <QApplication>
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

using namespace std::chrono_literals;

// How long a second start waits for a station that is still starting.
constexpr auto kRaiseLimit = 60s;

const char* const kHelp =
    "Usage: lork-alarm [OPTION]\n"
    "The central station of the alarm network for telephone exchanges.\n"
    "It runs in the current directory, which holds one directory per exchange,\n"
    "and keeps its settings in $XDG_CONFIG_HOME/НПФ Велтра/ЛОРК_ЗЛК.conf.\n"
    "\n"
    "Without an option the station starts; when one is already running (or\n"
    "starting) for this user, that one is brought to the front instead.\n"
    "\n"
    "Options, sent to the station running for this user:\n"
    "  --pause     pause work: the modem line is dropped and the port closed\n"
    "  --resume    resume work: the port reopens two seconds later\n"
    "  --show      show the main window\n"
    "  --state     print the state line, run mode, window, port and messages\n"
    "\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 on success; 1 when no station answered a message (a second\n"
    "start waits up to a minute for one that is still starting), or when the\n"
    "station could not start (invalid settings, no exchange, event log).\n";

int SendCommand(int argc, char** argv, const app::RunControlMessage& message) {
    QCoreApplication app(argc, argv);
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
    // Without a lock, as good as it gets: a station that answers is brought up.
    std::fprintf(stderr, "lork-alarm: the instance lock %s cannot be used\n",
                 lock.Path().toLocal8Bit().constData());
    if (app::SendToStation(app::RunControlMessage::Raise()))
        return 0;
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const char* opt = argv[1];
        if (argc > 2 || std::strncmp(opt, "--", 2) != 0) {
            std::fprintf(stderr, "lork-alarm: unexpected arguments; see --help\n");
            return 2;
        }
        if (!std::strcmp(opt, "--help")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!std::strcmp(opt, "--version")) {
            std::printf("lork-alarm %s\n", LORK_VERSION);
            return 0;
        }
        if (!std::strcmp(opt, "--pause"))
            return SendCommand(argc, argv, app::RunControlMessage::Control(app::RunControl::Pause));
        if (!std::strcmp(opt, "--resume"))
            return SendCommand(argc, argv,
                               app::RunControlMessage::Control(app::RunControl::Resume));
        if (!std::strcmp(opt, "--show"))
            return SendCommand(argc, argv, app::RunControlMessage::Control(app::RunControl::Show));
        if (!std::strcmp(opt, "--state"))
            return SendCommand(argc, argv, app::RunControlMessage::State());
        std::fprintf(stderr, "lork-alarm: unknown option %s; see --help\n", opt);
        return 2;
    }

    QApplication application(argc, argv);

    // A station already runs (or starts) for this user: bring it up and end,
    // touching nothing here. The lock is held until the process ends.
    app::InstanceLock lock;
    if (const std::optional<int> status = SecondStartStatus(lock))
        return *status;

    QApplication::setQuitOnLastWindowClosed(false); // hidden or paused, it still runs
    QApplication::setApplicationName(QStringLiteral("lork-alarm"));

    ui::TVeltraForm form;
    ui::TMyStatusForm status;
    app::Station station(form, QDir::current(), config::SettingsStore());
    form.Attach(station, status);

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
        station.FormDestroy();
        return 1;
    }
    return QApplication::exec();
}
