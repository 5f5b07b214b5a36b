// The station's handlers driven call by call: creation, the tick, pause,
// resume and show, the hand-over of received bytes, close permission.
#include "app/recordingview.h"
#include "app/stationprobe.h"
#include "exlink/frames.h"
#include "support/testsupport.h"
#include "text/cp1251.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

using namespace app;
using namespace testsupport;

namespace {

// Each test builds a fresh station in two empty temporary directories and calls its handlers
// directly, so ticks pass as fast as MainTimerTimer is called and no test waits for a real timer.
// Results are read from three places: the run state and port reached through StationProbe, the
// calls recorded by the view, and the files left on disk.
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

    RunState& S() { return StationProbe::State(m_station); }
    serial::Port& Port() { return StationProbe::Port(m_station); }
    // Reads the file afresh from disk, so it sees only what the station has already flushed.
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
    const RunState& s = S();
    EXPECT_EQ(s.RunMode, modem::Mode::StartUp);
    EXPECT_EQ(s.ModemStep, modem::Step::Idle);
    // Counted in ticks, not seconds: the resume test below equates ten ticks with two seconds,
    // which makes a tick 200 ms.
    EXPECT_EQ(s.LinkWatchdog, 10);
    EXPECT_EQ(s.SelectedExchange, 0);
    EXPECT_FALSE(s.ReceiveEnabled);
    EXPECT_EQ(m_view.calls, QStringList({"InitMainFrame", "Caption Запуск", "Show"}));
    ASSERT_NE(m_station.Reader(), nullptr);
    EXPECT_TRUE(m_station.Reader()->isRunning());
}

TEST_F(StationTest, AnOldEventLogIsKeptInTheArchiveAndTheLogIsFlushedAtEveryWrite) {
    QFile old(m_work.path() + "/LORKAlarmLog.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'x'));
    old.close();
    // Taken before FormCreate, because afterwards the same path names the new log and the old
    // write time could no longer be read from it.
    const QDateTime written = QFileInfo(old).lastModified();
    m_station.FormCreate();
    // The previous run's log, named after its last write.
    EXPECT_EQ(ReadFileBytes(m_work.path() + "/Архив/LORKAlarmLog-" +
                            written.toString("yyyyMMdd-HHmmss") + ".txt"),
              QByteArray(5000, 'x'));
    StationProbe::Log(m_station).LogLine("Команда Центра: P");
    // The station still has the log open here, so the line can be on disk only if the write was
    // flushed at once.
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
    // /dev/full opens normally and fails every write with "no space left", so the error arises
    // from writing the heading, not from opening the file.
    ASSERT_TRUE(QFile::link("/dev/full", m_work.path() + "/LORKAlarmLog.txt"));
    EXPECT_THROW(m_station.FormCreate(), alarms::IoError);
    m_station.Guarded([&] { StationProbe::Log(m_station).LogLine("x"); });
    // The box opens once the handler has returned, never inside it.
    EXPECT_TRUE(m_view.calls.isEmpty());
    // Delivers the queued fault box. Guarded catches the exception but leaves showing it to the
    // event loop, which is why the list was still empty above.
    QCoreApplication::processEvents();
    ASSERT_EQ(m_view.calls.size(), 1);
    EXPECT_TRUE(m_view.calls[0].startsWith("Fault Ошибка ввода-вывода"));
    EXPECT_TRUE(m_view.calls[0].endsWith(".")) << m_view.calls[0].toStdString();
}

TEST_F(StationTest, TickCountsDownToZeroAndNegativeValuesKeepFalling) {
    struct Case {
        qint32 before, after;
    };
    // Both counters follow one rule: a positive value drops by one and stops at 0, so 0 means
    // expired, while a negative one keeps falling. INT32_MIN stays put, since one less would
    // overflow a signed 32-bit value.
    const Case cases[] = {{3, 2}, {1, 0}, {0, 0}, {-1, -2}, {150, 149}, {INT32_MIN, INT32_MIN}};
    for (const Case& c : cases) {
        S().StepCountdown = c.before;
        S().LinkWatchdog = c.before;
        m_station.MainTimerTimer();
        EXPECT_EQ(S().StepCountdown, c.after) << c.before;
        EXPECT_EQ(S().LinkWatchdog, c.after) << c.before;
    }
}

TEST_F(StationTest, TheModemDialogueRunsOnlyWhileAPortIsOpen) {
    // A hang-up due: the dialogue switches DTR off and says so at once.
    S().ModemStep = modem::Step::HangUp;
    // No port is open yet, so this tick must leave the due hang-up untouched; the same tick after
    // PortOpen moves the step on to LineOn.
    m_station.MainTimerTimer();
    EXPECT_EQ(S().ModemStep, modem::Step::HangUp);
    EXPECT_TRUE(m_view.calls.isEmpty());
    Port().PortOpen("<");
    m_station.MainTimerTimer();
    EXPECT_EQ(S().ModemStep, modem::Step::LineOn);
    EXPECT_EQ(m_view.calls, QStringList({"Caption Выкл"}));
}

TEST_F(StationTest, ResumeReopensThePortTwoSecondsLaterAndGreetsTheModem) {
    Pty pty;
    StationProbe::Config(m_station).Port = pty.SlavePath();
    StationProbe::Config(m_station).Speed = "fast"; // not a number: 9600
    m_station.OnRunControl(static_cast<int>(RunControl::Resume));
    EXPECT_EQ(m_view.calls, QStringList({"Balloon Работа возобновляется", "Caption Восстановление",
                                         "ConfigAction visible", "Show"}));
    EXPECT_EQ(m_view.hint, "ЛОРК Сигнализация");
    EXPECT_EQ(S().RunMode, modem::Mode::ResumePending);

    // Nine ticks, 1 to 9, must leave the port closed; the tenth, after the loop, opens it. The
    // count starts at the resume, so an extra tick before this loop would break the test.
    for (int tick = 1; tick < 10; ++tick)
        m_station.MainTimerTimer();
    EXPECT_EQ(Port().PortHandle(), -1) << "not before two seconds";
    m_station.MainTimerTimer();
    EXPECT_GT(Port().PortHandle(), 0);
    EXPECT_EQ(S().RunMode, modem::Mode::StartUp);
    EXPECT_EQ(S().LinkWatchdog, 10);
    EXPECT_EQ(m_view.caption, "Запуск");
    // Read from the far end of the pseudo-terminal, which proves that the greeting left through
    // the reopened port and was not merely noted in the state.
    EXPECT_EQ(pty.ReadUntil("AT\r", 2s), QByteArray("AT\r"));

    EXPECT_EQ(pty.SlaveSpeed(), unsigned(B9600));
}

TEST_F(StationTest, PauseClosesThePortAndAbandonsTheCall) {
    Pty pty;
    Port().PortOpen(pty.SlavePath());
    ASSERT_GT(Port().PortHandle(), 0);
    RunState& s = S();
    // A call in full swing: each field set here differs from its value after a pause, so the
    // checks below can tell that the pause reset it.
    s.RunMode = modem::Mode::Call;
    s.ModemStep = modem::Step::LinkActive;
    s.ReceiveEnabled = true;
    s.ModemReplyText = "CONNECT 19200";

    m_station.OnRunControl(0);
    EXPECT_EQ(m_view.calls, QStringList({"Balloon Работа приостановлена", "Caption Приостановлено",
                                         "ConfigAction invisible", "Hide"}));
    EXPECT_EQ(m_view.hint, "ЛОРК Сигнализация - ПРИОСТАНОВЛЕНО");
    EXPECT_EQ(Port().PortHandle(), -1);
    EXPECT_FALSE(Port().DtrState()) << "DTR dropped before the port closed";
    EXPECT_TRUE(pty.SlaveClosed(1s));
    EXPECT_FALSE(s.ReceiveEnabled);
    EXPECT_EQ(s.RunMode, modem::Mode::Idle);
    EXPECT_EQ(s.ModemStep, modem::Step::Idle);
    EXPECT_TRUE(s.ModemReplyText.isEmpty());

    // A second pause repeats the balloon and changes nothing else.
    m_view.calls.clear();
    // An arbitrary marker: if the second pause ran the whole shutdown again and reloaded the
    // watchdog, the 7 would be lost.
    s.LinkWatchdog = 7;
    m_station.OnRunControl(0);
    EXPECT_EQ(m_view.calls.first(), "Balloon Работа приостановлена");
    EXPECT_EQ(s.LinkWatchdog, 7);
    EXPECT_EQ(s.RunMode, modem::Mode::Idle);
}

TEST_F(StationTest, ARingWhileIdleIsAnnouncedAndRingsWhenTheSettingsAskForIt) {
    const QString tone = LORK_SOURCE_DIR "/tests/sound/fixtures/tone440.wav";
    for (const char* signalSound : {"1", "0"}) {
        SCOPED_TRACE(signalSound);
        m_view.calls.clear();
        StationProbe::Config(m_station).SignalSound = signalSound;
        StationProbe::Config(m_station).SignalFile = tone;
        StationProbe::Config(m_station).Ring = "RING";
        // Silences the tone left by the pass before; otherwise the "0" pass could find the "1"
        // pass's file still playing.
        m_station.StopSound();
        Port().PortOpen("<");
        // The first pass ends in Call mode, and a ring is announced from idle, so mode and step
        // are put back for each pass.
        S().RunMode = modem::Mode::Idle;
        S().ModemStep = modem::Step::Idle;
        S().ModemReplyText = "\r\nRING\r\n";
        m_station.MainTimerTimer();
        EXPECT_EQ(S().RunMode, modem::Mode::Call);
        // Only the first three calls are compared, which leaves the dialogue free to add captions
        // later in the same tick.
        EXPECT_EQ(m_view.calls.mid(0, 3),
                  QStringList({"Balloon Получен вызов", "Show", "Caption Получен вызов"}));
        EXPECT_EQ(StationProbe::Sound(m_station).Playing(),
                  QString(signalSound) == "0" ? QString() : tone);
    }
}

TEST_F(StationTest, PauseLeavesTheSimulatedPortOpen) {
    Port().PortOpen("<");
    m_station.OnRunControl(0);
    // A real port would give -1 here, as in PauseClosesThePortAndAbandonsTheCall; the simulated
    // one keeps its handle, so ticks go on driving the dialogue.
    EXPECT_EQ(Port().PortHandle(), serial::kSimulatedHandle);
    S().ModemStep = modem::Step::HangUp;
    m_station.MainTimerTimer();
    EXPECT_EQ(S().ModemStep, modem::Step::LineOn) << "the dialogue still runs";
}

TEST_F(StationTest, ShowShowsAndOtherValuesDoNothing) {
    S().RunMode = modem::Mode::Call;
    // 3 and -1 lie just outside the known values, of which 0 pauses and 2 shows. Call mode is set
    // first so that an unwanted pause or resume would be visible.
    m_station.OnRunControl(3);
    m_station.OnRunControl(-1);
    EXPECT_TRUE(m_view.calls.isEmpty());
    EXPECT_EQ(S().RunMode, modem::Mode::Call);
    m_station.OnRunControl(2);
    EXPECT_EQ(m_view.calls, QStringList({"Show"}));
    EXPECT_EQ(S().RunMode, modem::Mode::Call);
}

TEST_F(StationTest, HandOverAppendsAndTrimsOncePerBlock) {
    struct Case {
        int before;
        int block; // -1: a failed read
        int after;
    };
    // The block is appended first, then at most one cut of 20 bytes is made if the text is too
    // long: 100 + 100 = 200 stays whole, 195 + 10 = 205 becomes 185. One cut per block means the
    // text may stay long, as 0 + 1001 gives 981. A failed read appends nothing but still trims, so
    // 250 becomes 230.
    const Case cases[] = {
        {195, 10, 185}, {190, 100, 270}, {270, 1, 251},  {100, 100, 200},
        {0, 1001, 981}, {100, -1, 100},  {250, -1, 230},
    };
    for (const Case& c : cases) {
        RunState& s = S();
        s.ModemReplyText = QByteArray(c.before, 'a');
        // A failed read has no bytes, so the block is empty, while the -1 itself is still passed
        // on as the length.
        const QByteArray block(std::max(c.block, 0), 'b');
        m_station.OnRxData(block.constData(), c.block);
        EXPECT_EQ(s.ModemReplyText.size(), c.after) << c.before << " + " << c.block;
        EXPECT_TRUE(s.ReceiveEnabled);
    }
}

TEST_F(StationTest, OnlyTheLinkStepFeedsTheFrameReceiverAndNulBytesSurvive) {
    // An OkReply amid bytes the receiver drops: the event log shows whether
    // the frame receiver saw it.
    const QByteArray block = QByteArray("\x00", 1) + exlink::OkReply() + QByteArray("\x00\xff", 2);
    // Opens the log alone, without FormCreate, so no reader thread runs beside the direct calls to
    // OnRxData.
    StationProbe::Log(m_station).Create(QDir(m_work.path()));
    for (int step = 0; step <= 10; ++step) {
        const modem::Step s = static_cast<modem::Step>(step);
        const qsizetype before = Logged().size();
        S().ModemStep = s;
        S().ModemReplyText.clear();
        m_station.OnRxData(block.constData(), block.size());
        EXPECT_EQ(S().ModemReplyText, block) << step;
        // Only the text added in this pass is compared, since the log grows over the loop. The
        // reply text takes the block at every step, but the "- OK" line appears at LinkActive
        // alone.
        EXPECT_EQ(Logged().mid(before), s == modem::Step::LinkActive ? "- OK\r\n" : "") << step;
    }
}

TEST_F(StationTest, AFailureInTheFrameReceiverIsShownAndReceptionGoesOn) {
    // The receiver's log line fails on a full disk.
    ASSERT_TRUE(QFile::link("/dev/full", m_work.path() + "/LORKAlarmLog.txt"));
    // Create throws on the heading, yet the log stays attached to the full device, so the
    // receiver's later line fails as well.
    EXPECT_THROW(StationProbe::Log(m_station).Create(QDir(m_work.path())), alarms::IoError);
    S().ModemStep = modem::Step::LinkActive;
    const QByteArray block = exlink::OkReply() + "xy";
    m_station.Guarded([&] { m_station.OnRxData(block.constData(), block.size()); });
    // Not inside the handling of the bytes: the reader would wait for the
    // operator's OK and the line would stop.
    EXPECT_TRUE(m_view.calls.isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(m_view.calls.size(), 1);
    EXPECT_TRUE(m_view.calls[0].startsWith("Fault Ошибка ввода-вывода"))
        << m_view.calls[0].toStdString();
    // The failure in the receiver must not cost any bytes: the whole block, "xy" included, is in
    // the reply text.
    EXPECT_EQ(S().ModemReplyText, block);
    EXPECT_TRUE(S().ReceiveEnabled);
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
    S().ReceiveEnabled = true;
    // Eleven bytes with the NUL in the middle, 4 + 1 + 6, hence the explicit length. They are sent
    // as two writes, split after the NUL, and stay far below the length at which the reply text is
    // trimmed.
    const QByteArray sent("OK\r\n\x00RING\r\n", 11);
    pty.Write(sent.left(5));
    pty.Write(sent.mid(5));
    EXPECT_TRUE(WaitFor([&] { return S().ModemReplyText.size() >= sent.size(); }, 3s));
    EXPECT_EQ(S().ModemReplyText, sent);

    // Shutdown stops the reader before the port closes.
    m_station.FormDestroy();
    // The reader object outlives FormDestroy, so it can still be asked whether its thread has
    // ended.
    EXPECT_FALSE(m_station.Reader()->isRunning());
    EXPECT_EQ(Port().PortHandle(), -1);
    EXPECT_TRUE(pty.SlaveClosed(1s));
}

} // namespace
