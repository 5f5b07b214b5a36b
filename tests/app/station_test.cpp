// The station's handlers driven call by call: creation, pause, resume and
// show, the settings check, close permission.
#include "app/recordingview.h"
#include "app/station.h"
#include "exlink/frames.h"
#include "support/english.h"
#include "support/mosquittobroker.h"
#include "support/snmptrapd.h"
#include "support/testsupport.h"
#include "text/cp1251.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

using namespace app;
using namespace testsupport;

namespace {

class StationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_work.isValid());
        ASSERT_TRUE(m_home.isValid());
    }
    // Runs after each test, including those that never called FormCreate and the one that has
    // already called FormDestroy itself, so FormDestroy has to tolerate both.
    void TearDown() override { m_station.FormDestroy(); }

    // Writes the settings file that StartupCheck works from. Tests that skip the check set the
    // loaded values through StationProbe::Config instead. The port name "<" stands for the
    // simulated port.
    void StorePort(const QString& port, const QString& speed = "19200") {
        StoreSettings(m_settingsPath, {{"Порт", port}, {"Скорость", speed}});
    }

    const modem::RunState& S() const { return m_station.Line().State(); }
    const serial::Port& Port() const { return m_station.Line().Port(); }
    QString Logged() const {
        return text::FromCp1251(ReadFileBytes(m_work.path() + "/LORKAlarmLog.txt"));
    }

    QTemporaryDir m_work;
    QTemporaryDir m_home;
    QString m_settingsPath = m_home.path() + "/settings.conf";
    RecordingView m_view;
    // Declared last because it is built from the view, the work directory and the settings path
    // above; members are destroyed in reverse order, so the station goes before the view it refers
    // to.
    Station m_station{m_view, QDir(m_work.path()), config::SettingsStore(m_settingsPath)};
};

TEST_F(StationTest, FormCreateWritesTheEventLogHeadingAndSetsTheRunState) {
    m_station.FormCreate();
    const QByteArray header = Cp1251Lines("Протокол аварийной сигнализации\n"
                                          "-------------------------------\n\n");
    EXPECT_EQ(ReadFileBytes(m_work.path() + "/LORKAlarmLog.txt"), header);
    const modem::RunState& s = S();
    EXPECT_EQ(s.RunMode, modem::Mode::StartUp);
    EXPECT_EQ(s.ModemStep, modem::Step::Idle);
    EXPECT_EQ(s.LinkWatchdog, 10);
    EXPECT_EQ(s.SelectedExchange, 0);
    EXPECT_FALSE(s.ReceiveEnabled);
    EXPECT_EQ(m_view.calls, QStringList({"InitMainFrame", "Caption Запуск", "Show"}));
    ASSERT_NE(m_station.Line().Reader(), nullptr);
    EXPECT_TRUE(m_station.Line().Reader()->isRunning());
}

TEST_F(StationTest, AnOldEventLogIsKeptInTheArchiveAndTheLogIsFlushedAtEveryWrite) {
    QFile old(m_work.path() + "/LORKAlarmLog.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'x'));
    old.close();
    const QDateTime written = QFileInfo(old).lastModified();
    m_station.FormCreate();
    // The previous run's log, named after its last write.
    EXPECT_EQ(ReadFileBytes(m_work.path() + "/Архив/LORKAlarmLog-" +
                            written.toString("yyyyMMdd-HHmmss") + ".txt"),
              QByteArray(5000, 'x'));
    m_station.Desk().Log().LogLine("Команда Центра: P");
    EXPECT_EQ(ReadFileBytes(old.fileName()), Cp1251Lines("Протокол аварийной сигнализации\n"
                                                         "-------------------------------\n\n"
                                                         "Команда Центра: P\n"));
}

TEST_F(StationTest, AnEventLogThatCannotBeCreatedIsAnIoError) {
    // The directory does not exist, so the log file cannot be opened at all; the next test covers
    // a file that opens but cannot be written.
    Station station(m_view, QDir(m_work.path() + "/missing"), config::SettingsStore());
    EXPECT_THROW(station.FormCreate(), alarms::IoError);
}

TEST_F(StationTest, AFullDiskFailsTheEventLogAsAnIoError) {
    ASSERT_TRUE(QFile::link("/dev/full", m_work.path() + "/LORKAlarmLog.txt"));
    EXPECT_THROW(m_station.FormCreate(), alarms::IoError);
    m_station.Guarded([&] { m_station.Desk().Log().LogLine("x"); });
    // The box opens once the handler has returned, never inside it.
    EXPECT_TRUE(m_view.calls.isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(m_view.calls.size(), 1);
    EXPECT_TRUE(m_view.calls[0].startsWith("Fault Ошибка ввода-вывода"));
    EXPECT_TRUE(m_view.calls[0].endsWith(".")) << m_view.calls[0].toStdString();
}

TEST(FaultText, FullStopUnlessTheTextEndsInOneOrBelowIt) {
    // The last character is compared by its code with the full stop, 0x2E. '!' (0x21) and the
    // space (0x20) lie below it and get nothing, while '/' (0x2F) lies just above and gets a stop.
    // Empty text has no last character and stays empty.
    const std::pair<QString, QString> cases[] = {
        {"Нет места", "Нет места."},
        {"Нет места.", "Нет места."},
        {"Готово!", "Готово!"},
        {"abc ", "abc "},
        {"a/b", "a/b."},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(FaultText(in), out) << in.toStdString();
}

TEST_F(StationTest, OnlyTheExitActionLetsTheWindowClose) {
    EXPECT_FALSE(m_station.FormCloseQuery());
    m_station.ExitAction();
    EXPECT_TRUE(m_station.FormCloseQuery());
    // The view merely records the request, so the close permission is asked for by hand above.
    EXPECT_EQ(m_view.calls, QStringList({"Close"}));
}

TEST_F(StationTest, AFailedCheckShowsTheMessageAndTheDialogThenChecksOnceMore) {
    StorePort("/dev/lork-no-such-port");
    EXPECT_FALSE(m_station.StartupCheck());
    // The settings still name the missing port after the dialog, so the result is false; one
    // message and one dialog in the list mean that a failure after the dialog starts no second
    // round.
    EXPECT_EQ(m_view.calls,
              QStringList({"Error Недопустимый параметр конфигурации, нажмите \"Готово\" в "
                           "диалоге настройки для уточнения деталей",
                           "SettingsDialog"}));
}

// Line groups that cannot work are logged once at start, whether the check
// runs once or, after the settings dialog, twice; they stop no start.
TEST_F(StationTest, LineGroupsThatCannotWorkAreLoggedOnceAtStart) {
    // The first check passes, or fails on a setting of the station's own (a
    // missing port of line 1 fails none while line 2's opens).
    for (const char* headers : {"100", "99"}) {
        SCOPED_TRACE(headers);
        StoreSettings(m_settingsPath, {{"Порт", "<"}}, {{"Заголовки", headers}});
        QFile f(m_settingsPath);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\n[Линия2]\nПорт=<>\nСкорость=быстро\n\n[Линия9]\nПорт=/dev/ttyUSB8\n");
        f.close();
        m_view.calls.clear();
        m_station.FormCreate();
        const bool firstPasses = QString(headers) == "100";
        EXPECT_EQ(m_station.StartupCheck(), firstPasses);
        EXPECT_EQ(m_view.calls.contains("SettingsDialog"), !firstPasses);
        const QString log = Logged();
        for (const char* line :
             {"Недопустимый параметр конфигурации: Линия2/Скорость = \"быстро\": не число от "
              "2400 до 115200",
              "Недопустимый параметр конфигурации: Линия9: группа не читается: линий не больше 8"})
            EXPECT_EQ(log.count(QString::fromUtf8(line)), 1) << log.toStdString();
        m_station.FormDestroy();
    }
}

TEST_F(StationTest, TheSettingsCheckMakesTheReportFileAndLeavesAnOldOneAlone) {
    StorePort("<");
    EXPECT_TRUE(m_station.StartupCheck());
    const QString report = m_work.path() + "/Отчеты/Alarm.rep";
    EXPECT_EQ(ReadFileBytes(report), Cp1251Lines("Протокол аварийной сигнализации\n"
                                                 "-------------------------------\n\n"));
    QFile f(report);
    // WriteOnly truncates, so the heading is gone and a second check that rewrote or appended to
    // the file would show.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("earlier reports\r\n");
    f.close();
    EXPECT_TRUE(m_station.StartupCheck());
    EXPECT_EQ(ReadFileBytes(report), QByteArray("earlier reports\r\n"));
}

TEST_F(StationTest, NoExchangeEndsWithItsMessage) {
    StorePort("<");
    EXPECT_TRUE(m_station.StartupCheck());
    // The settings check comes first and leaves its report folder in the work directory; the scan
    // must not take that folder for an exchange.
    EXPECT_FALSE(m_station.StartupScan());
    EXPECT_EQ(m_view.calls, QStringList({"Error Не найдены АТС"}));
}

TEST_F(StationTest, BytesFromTheLineReachTheReplyTextInOrder) {
    Pty pty;
    StorePort(pty.SlavePath());
    m_station.FormCreate();
    ASSERT_TRUE(m_station.StartupCheck());
    pty.ReadUntil("AT\r", 2s);
    // Reception starts when the preparation does, two seconds in.
    for (int tick = 0; tick < 10; ++tick)
        m_station.MainTimerTimer();
    ASSERT_TRUE(S().ReceiveEnabled);
    const QByteArray sent("OK\r\n\x00RING\r\n", 11);
    pty.Write(sent.left(5));
    pty.Write(sent.mid(5));
    EXPECT_TRUE(WaitFor([&] { return S().ModemReplyText.size() >= sent.size(); }, 3s));
    EXPECT_EQ(S().ModemReplyText, sent);

    // Shutdown stops the reader before the port closes.
    m_station.FormDestroy();
    EXPECT_FALSE(m_station.Line().Reader()->isRunning());
    EXPECT_EQ(Port().PortHandle(), -1);
    EXPECT_TRUE(pty.SlaveClosed(1s));
}

// Pause and resume as the window and tray show them; what they do to the
// line is the line's own test.
TEST_F(StationTest, PauseAndResumeAreShownAndActOnTheLine) {
    Pty pty;
    StorePort(pty.SlavePath());
    ASSERT_TRUE(m_station.StartupCheck());
    ASSERT_EQ(pty.ReadUntil("AT\r", 2s), QByteArray("AT\r"));
    m_view.calls.clear();

    m_station.OnRunControl(0);
    EXPECT_EQ(m_view.calls, QStringList({"Balloon Работа приостановлена", "Caption Приостановлено",
                                         "ConfigAction invisible", "Hide"}));
    EXPECT_EQ(m_view.hint, "ЛОРК Сигнализация - ПРИОСТАНОВЛЕНО");
    EXPECT_EQ(Port().PortHandle(), -1);
    EXPECT_TRUE(m_station.StateLine().startsWith("Приостановлено\tRunMode=0\t"));

    m_view.calls.clear();
    m_station.OnRunControl(1);
    EXPECT_EQ(m_view.calls, QStringList({"Balloon Работа возобновляется", "Caption Восстановление",
                                         "ConfigAction visible", "Show"}));
    EXPECT_EQ(m_view.hint, "ЛОРК Сигнализация");
    EXPECT_EQ(S().RunMode, modem::Mode::ResumePending);
    for (int tick = 0; tick < 10; ++tick)
        m_station.MainTimerTimer();
    EXPECT_GT(Port().PortHandle(), 0);
    EXPECT_EQ(pty.ReadUntil("AT\r", 2s), QByteArray("AT\r"));
}

TEST_F(StationTest, ShowShowsAndOtherValuesDoNothing) {
    m_station.OnRunControl(3);
    m_station.OnRunControl(-1);
    EXPECT_TRUE(m_view.calls.isEmpty());
    m_station.OnRunControl(2);
    EXPECT_EQ(m_view.calls, QStringList({"Show"}));
    EXPECT_EQ(S().RunMode, modem::Mode::Idle);
}

TEST_F(StationTest, ARingSoundsOnlyWhenTheSettingsAskForIt) {
    const QString tone = LORK_SOURCE_DIR "/tests/sound/fixtures/tone440.wav";
    for (const char* signalSound : {"1", "0"}) {
        SCOPED_TRACE(signalSound);
        StoreSettings(m_settingsPath, {{"Порт", "<"}},
                      {{"СигналЗвук", signalSound}, {"СигналФайл", tone}});
        ASSERT_TRUE(m_station.StartupCheck());
        m_station.Desk().StopSound();
        m_station.Desk().RingAlert();
        EXPECT_EQ(m_station.Desk().Sound().Playing(),
                  QString(signalSound) == "0" ? QString() : tone);
    }
}

// A confirm of the settings dialog with several lines: a refusal leaves as
// many lines as there were; a confirm that passes makes them and says each
// line's state.
TEST_F(StationTest, AConfirmOfSeveralLinesMakesThemAndARefusedOneLeavesTheLinesAsTheyWere) {
    StorePort("<");
    ASSERT_TRUE(m_station.StartupCheck());
    config::ConfigChoice first;
    first.Port = "<";
    first.Speed = "19200";
    for (const config::ModemEditRule& rule : config::ModemEditRules())
        first.Text(rule.id) = m_station.MainConfig().*rule.field;
    first.PictItem = 1;
    config::ConfigChoice missing = first;
    missing.Port = "/dev/lork-no-such-port";

    const config::ConfigChoice refused[] = {first, missing};
    const std::optional<config::ConfigRefusal> refusal = m_station.ConfirmLines(refused);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->line, 1);
    EXPECT_EQ(refusal->focus, config::ConfigControl::PortComboBox);
    EXPECT_EQ(m_station.LineCount(), 1) << "the line the refused confirm added is gone again";
    EXPECT_EQ(m_station.StateLine().count("\tline"), 0);

    config::ConfigChoice second = first;
    second.Port = "<>";
    const config::ConfigChoice confirmed[] = {first, second};
    EXPECT_FALSE(m_station.ConfirmLines(confirmed));
    ASSERT_EQ(m_station.LineCount(), 2);
    EXPECT_EQ(m_station.LineSettings()[1].Port, "<>");
    EXPECT_TRUE(m_station.StateLine().contains("\tline2=")) << m_station.StateLine().toStdString();
    const QSettings stored(m_settingsPath, QSettings::IniFormat);
    EXPECT_EQ(stored.value("Линия2/Порт").toString(), "<>");
}

// "Проверить" of the settings dialog: one test event for the command as
// typed, its outcome told back and logged; the saved command is another's.
TEST_F(StationTest, ATestEventRunsTheCommandAsTypedAndTellsItsOutcome) {
    StorePort("<");
    ASSERT_TRUE(m_station.StartupCheck());
    m_station.FormCreate();
    const QString script = m_work.path() + "/notify.sh";
    ASSERT_TRUE(WriteFileBytes(script, "#!/bin/sh\ncat > \"$1\"\necho boom >&2\nexit 3\n"));
    ASSERT_TRUE(
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString got = m_work.path() + "/event.json";
    QStringList outcome;
    m_station.TestNotify(script + " " + got, [&](const QString& line) { outcome << line; });
    ASSERT_TRUE(WaitFor([&] { return !outcome.isEmpty(); }, 10s));
    EXPECT_TRUE(outcome[0].contains("3") && outcome[0].contains("boom"))
        << outcome.join(" | ").toStdString();
    EXPECT_TRUE(ReadFileBytes(got).contains("\"event\":\"test\""));
    EXPECT_TRUE(Logged().contains(outcome[0]));
    EXPECT_EQ(m_station.NotifySettings().Command, "") << "nothing saved by a test";

    config::NotifySettings notify;
    notify.Command = script + " " + got;
    notify.Reminder = "30";
    EXPECT_FALSE(m_station.ConfirmNotify(notify));
    EXPECT_EQ(config::SettingsStore(m_settingsPath).LoadNotify(), notify);
    EXPECT_EQ(m_station.NotifySettings(), notify);
}

// In English the dialog says how the test's command ended in English; the
// event log keeps the station's Russian line.
TEST_F(StationTest, ATestEventsOutcomeIsShownInTheLanguageOfTheScreen) {
    StorePort("<");
    ASSERT_TRUE(m_station.StartupCheck());
    m_station.FormCreate();
    const QString script = m_work.path() + "/notify.sh";
    ASSERT_TRUE(WriteFileBytes(script, "#!/bin/sh\necho boom >&2\nexit 3\n"));
    ASSERT_TRUE(
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const EnglishScreen english;
    ASSERT_TRUE(english.Installed());
    QStringList outcome;
    m_station.TestNotify(script, [&](const QString& line) { outcome << line; });
    ASSERT_TRUE(WaitFor([&] { return !outcome.isEmpty(); }, 10s));
    EXPECT_EQ(outcome[0], "Notification test: the command ended with status 3: boom");
    EXPECT_TRUE(Logged().contains("Оповещение test: команда завершилась с кодом 3: boom"))
        << Logged().toStdString();
}

// A line that fails and comes back is told in a tray balloon naming it, and
// the tray hint says how many lines have failed while any has.
TEST_F(StationTest, AFailedLineIsToldInTheTrayUntilItIsBack) {
    const QString missing = "/dev/lork-no-such-port";
    {
        QSettings s(m_settingsPath, QSettings::IniFormat);
        s.setValue("Модем2/Порт", "<1");
        s.setValue("Линия2/Порт", missing);
    }
    m_station.KeepTryingMissingPort(true);
    ASSERT_TRUE(m_station.StartupCheck());
    ASSERT_EQ(m_station.LineCount(), 2);
    EXPECT_TRUE(m_view.calls.contains("Balloon Линия 2 потеряна (порт " + missing + ")"))
        << m_view.calls.join(" | ").toStdString();
    EXPECT_EQ(m_view.hint, "ЛОРК Сигнализация - линий с ошибкой: 1");
    ASSERT_EQ(m_view.indicators.size(), 2);
    EXPECT_FALSE(m_view.indicators[0].failed);
    EXPECT_TRUE(m_view.indicators[1].failed);
    EXPECT_EQ(m_view.indicators[1].port, missing);

    // The settings give it a port that is there: it is back.
    std::vector<config::ConfigChoice> choices;
    for (const char* port : {"<1", "<2"}) {
        config::ConfigChoice c;
        c.Port = port;
        c.Speed = "19200";
        for (const config::ModemEditRule& rule : config::ModemEditRules())
            c.Text(rule.id) = m_station.MainConfig().*rule.field;
        c.PictItem = 1;
        choices.push_back(c);
    }
    ASSERT_FALSE(m_station.ConfirmLines(choices));
    EXPECT_TRUE(m_view.calls.contains("Balloon Линия 2 снова работает (порт <2)"))
        << m_view.calls.join(" | ").toStdString();
    EXPECT_EQ(m_view.hint, "ЛОРК Сигнализация");
    EXPECT_FALSE(m_view.indicators[1].failed);
    EXPECT_EQ(m_station.FailedLines(), 0);
}

// The destinations of the events in the station. A suite of its own: the
// MQTT client's network thread and the command's processes run beside the
// main thread, which the ThreadSanitizer run of StationTest is not meant for
// (see scripts/test-sanitizers.sh).
class ForwardingTest : public StationTest {
  protected:
    // The notification command of a test: it appends every event it is given
    // to events.jsonl (m_events).
    QString EventsCommand() {
        const QString script = m_work.path() + "/notify.sh";
        EXPECT_TRUE(WriteFileBytes(script, "#!/bin/sh\ncat >> \"$1\"\n"));
        EXPECT_TRUE(
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        return script + " " + m_events;
    }
    const QString m_events = m_work.path() + "/events.jsonl";
};

// A broker that never answers: after the wait for a confirmation the
// destination is down, told once in the event log, in a tray balloon and by
// the window's mark, and the command hears of it as an event; the state line
// says so.
TEST_F(ForwardingTest, ADestinationThatConfirmsNothingIsToldOfEverywhereAndToTheOthers) {
    StorePort("<");
    const QString& got = m_events;
    {
        QSettings s(m_settingsPath, QSettings::IniFormat);
        s.setValue("Оповещение/Команда", EventsCommand());
        s.setValue("MQTT/Адрес", QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort()));
    }
    ASSERT_TRUE(WritePassport(m_work.path(), "south", "Южная", 2002, "SOUTH1"));
    ASSERT_TRUE(m_station.StartupCheck());
    m_station.FormCreate();
    m_station.Forward().SetDownAfter(1500ms);
    ASSERT_TRUE(m_station.StartupScan());

    ASSERT_TRUE(WaitFor([&] { return m_view.calls.contains("Mark Нет подтверждений: mqtt"); }, 30s))
        << m_view.calls.join(" | ").toStdString();
    const QString down = "Получатель mqtt не подтверждает события, в очереди: 1";
    EXPECT_EQ(m_view.calls.filter(QRegularExpression("^Balloon " + down)).size(), 1)
        << m_view.calls.join(" | ").toStdString();
    EXPECT_EQ(Logged().count(down), 1) << Logged().toStdString();
    EXPECT_TRUE(m_station.StateLine().contains("\tdest-mqtt=down,queued=1"))
        << m_station.StateLine().toStdString();
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(got).contains("destination-down"); }, 30s))
        << ReadFileBytes(got).constData();
    EXPECT_TRUE(WaitFor(
        [&] { return m_station.StateLine().contains("\tdest-command=up,queued=0\t"); }, 30s))
        << m_station.StateLine().toStdString();
    QStringList kinds;
    for (const QByteArray& line : ReadFileBytes(got).split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        kinds << event.value("event").toString();
        if (kinds.back() == "destination-down") {
            EXPECT_EQ(event.value("destination").toString(), "mqtt");
        }
    }
    EXPECT_EQ(kinds, QStringList({"started", "destination-down"}));
}

// What happens before the destinations are made (a port missing at the
// start, found by the settings' check) reaches them too, before the start.
TEST_F(ForwardingTest, EventsBeforeTheDestinationsAreMadeReachThemInOrder) {
    StorePort("/dev/lork-no-such-port");
    const QString& got = m_events;
    {
        QSettings s(m_settingsPath, QSettings::IniFormat);
        s.setValue("Оповещение/Команда", EventsCommand());
    }
    ASSERT_TRUE(WritePassport(m_work.path(), "south", "Южная", 2002, "SOUTH1"));
    m_station.KeepTryingMissingPort(true);
    m_station.FormCreate(); // as the program starts: the window, then the checks
    ASSERT_TRUE(m_station.StartupCheck());
    ASSERT_TRUE(m_station.StartupScan());
    const auto kinds = [&] {
        QStringList k;
        for (const QByteArray& line : ReadFileBytes(got).split('\n'))
            if (!line.trimmed().isEmpty())
                k << QJsonDocument::fromJson(line).object().value("event").toString();
        return k;
    };
    EXPECT_TRUE(WaitFor([&] { return kinds().size() >= 2; }, 30s))
        << kinds().join(' ').toStdString();
    EXPECT_EQ(kinds().join(" ").toStdString(), "line-lost started");
}

// Two SNMP managers, one of them away: each is a destination with its own
// outbox, so the one that answers gets the events at once, and then hears
// that the other one is down.
TEST_F(ForwardingTest, EachSnmpManagerIsADestinationOfItsOwn) {
    StorePort("<");
    SnmpTrapd live;
    ASSERT_TRUE(live.Start()) << live.Failure().toStdString();
    SnmpTrapd away;
    ASSERT_TRUE(away.Start()) << away.Failure().toStdString();
    away.Stop();
    {
        QSettings s(m_settingsPath, QSettings::IniFormat);
        s.setValue("SNMP/Адрес", live.Address() + " " + away.Address());
        s.setValue("SNMP/Сообщество", "lork-test");
    }
    ASSERT_TRUE(WritePassport(m_work.path(), "south", "Южная", 2002, "SOUTH1"));
    ASSERT_TRUE(m_station.StartupCheck());
    m_station.FormCreate();
    m_station.Forward().SetDownAfter(1500ms);
    ASSERT_TRUE(m_station.StartupScan());

    const QString other = QStringLiteral("snmp-127.0.0.1:%1").arg(away.Port());
    ASSERT_TRUE(live.WaitForTraps(1, 30s, [&](const ReceivedTrap& t) {
        return t.notification == "lorkDestinationDown" && t.Value("lorkDestination") == other;
    })) << live.Log().toStdString();
    const QList<ReceivedTrap> traps = live.Traps();
    EXPECT_EQ(traps.first().notification, "lorkStationStarted") << live.Log().toStdString();
    const QString up = QStringLiteral("dest-snmp-127.0.0.1:%1=up,queued=0").arg(live.Port());
    EXPECT_TRUE(WaitFor([&] { return m_station.StateLine().contains(up); }, 30s))
        << m_station.StateLine().toStdString();
    EXPECT_TRUE(m_station.StateLine().contains(other + "=down,queued="))
        << m_station.StateLine().toStdString();
}

} // namespace

namespace {

// The tick's timer driven by the station (as the window's is): it runs while
// the modem is prepared, waits for the modem's check once the line rests,
// and a ring that comes meanwhile wakes it and is answered. A pause and a resume at rest
// count their own time: the ticks left out before them are counted first,
// so the resume still waits its two seconds.
TEST_F(StationTest, TheTickRunsWhileALineHasWorkAndBytesWakeIt) {
    Pty pty;
    // A call with no connect text is given up after three seconds.
    StoreSettings(m_settingsPath, {{"Порт", pty.SlavePath()}, {"Скорость", "19200"}},
                  {{"ВремяСоединения", "3"}});
    m_station.FormCreate();
    ASSERT_TRUE(m_station.StartupCheck());
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &m_station, [&] { m_station.MainTimerTimer(); });
    m_station.DriveTick(timer);
    EXPECT_TRUE(timer.isActive()) << "starting";

    // The modem: OK to each command, until the line rests.
    const config::TMainConfig& c = m_station.MainConfig();
    QByteArray heard;
    const auto answered = [&](const QString& command) {
        bool done = false;
        return WaitFor(
            [&] {
                if (done)
                    return true;
                heard += pty.ReadFor(5ms);
                const int at = heard.indexOf(text::ToCp1251(command) + '\r');
                if (at < 0)
                    return false;
                heard.remove(0, at + command.size() + 1);
                pty.Write("\r\nOK\r\n");
                return done = true;
            },
            30s);
    };
    ASSERT_TRUE(answered(c.Reset));
    ASSERT_TRUE(answered(c.Init));
    ASSERT_TRUE(WaitFor([&] { return m_station.Line().Mode() == modem::LineMode::Waiting; }, 30s));
    // At rest the next tick is the check of the resting modem, minutes on.
    const auto resting = [&] { return timer.isActive() && timer.remainingTime() > 60'000; };
    EXPECT_TRUE(WaitFor(resting, 5s)) << "at rest";

    pty.Write(text::ToCp1251(c.Ring) + "\r\n");
    EXPECT_TRUE(WaitFor([&] { return S().RunMode == modem::Mode::Call; }, 10s));
    EXPECT_TRUE(timer.isActive()) << "in a call";
    // The modem prepared for the call, and a ring after it: answered.
    ASSERT_TRUE(answered(c.Reset));
    ASSERT_TRUE(answered(c.Init));
    ASSERT_TRUE(WaitFor([&] { return S().ModemStep == modem::Step::Decide; }, 10s));
    pty.Write(text::ToCp1251(c.Ring) + "\r\n");
    EXPECT_TRUE(answered(c.Answer)) << "the call that rang while the tick waited";

    // The call given up (no connect text): the line rests again.
    ASSERT_TRUE(WaitFor([&] { return m_station.Line().Mode() == modem::LineMode::Waiting; }, 30s));
    EXPECT_TRUE(WaitFor(resting, 5s)) << "at rest again";
    QTest::qWait(600); // ticks left out
    m_station.OnRunControl(0);
    m_station.OnRunControl(1);
    ASSERT_EQ(S().LinkWatchdog, 10);
    m_station.MainTimerTimer(); // the next tick, by hand
    EXPECT_EQ(S().LinkWatchdog, 9) << "the resume counts from its own time";
    EXPECT_EQ(Port().PortHandle(), -1) << "not yet reopened";
}

} // namespace
