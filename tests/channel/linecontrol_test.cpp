// One modem line's call driven tick by tick and block by block: the
// count-downs, pause and resume, a ring, the hand-over of received bytes and
// what reaches the frame receiver. The run state and the port are the test's,
// as the line's owner would hold them; the host is a recorder.
#include "channel/linecontrol.h"
#include "config/checksettings.h"
#include "exlink/frames.h"
#include "support/testsupport.h"
#include "text/cp1251.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <termios.h>

using namespace channel;
using namespace testsupport;

namespace {

class RecordingHost : public LineHost {
  public:
    void SetMode(modem::LineMode mode) override {
        caption = modem::LineModeWord(mode);
        calls << "Caption " + caption;
    }
    void AnnounceCall() override { calls << "AnnounceCall"; }
    void RingAlert() override { calls << "RingAlert"; }
    void ShowNotice(exlink::LinkNotice notice) override {
        calls << QStringLiteral("Notice %1").arg(static_cast<int>(notice));
    }
    void HideStatus() override { calls << "HideStatus"; }
    void ShowMismatch(exlink::PassportMismatch mismatch) override {
        calls << QStringLiteral("Mismatch %1").arg(static_cast<int>(mismatch));
    }
    alarms::FrameRecorded RecordFrame(const alarms::TakenFrame&) override {
        calls << "RecordFrame";
        return {true, true};
    }
    QDateTime Now() const override { return QDateTime(QDate(2026, 12, 15), QTime(9, 5)); }
    void LineChanged(alarms::LineChange change) override {
        calls << QStringLiteral("LineChanged %1").arg(static_cast<int>(change));
    }
    void CallerRefused(alarms::RefuseReason reason, std::optional<qint32>) override {
        calls << QStringLiteral("Refused %1").arg(static_cast<int>(reason));
    }
    void CallAbandoned(alarms::AbandonReason reason) override {
        calls << (reason == alarms::AbandonReason::NoConnection ? "Abandoned no connection"
                                                                : "Abandoned no status frame");
    }

    QStringList calls;
    QString caption;
};

class LineControlTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_work.isValid()); }
    QString Logged() const {
        return text::FromCp1251(ReadFileBytes(m_work.path() + "/LORKAlarmLog.txt"));
    }

    QTemporaryDir m_work;
    modem::RunState m_state;
    config::TMainConfig m_config;
    config::ExchangeRegister m_register;
    serial::Port m_port;
    alarms::EventLog m_log;
    RecordingHost m_host;
    LineControl m_line{m_state, m_config, m_register, m_port, m_log, m_host};
};

TEST_F(LineControlTest, StartPreparesTheModemTwoSecondsLater) {
    m_line.Start();
    EXPECT_EQ(m_state.RunMode, modem::Mode::StartUp);
    EXPECT_EQ(m_state.ModemStep, modem::Step::Idle);
    EXPECT_EQ(m_state.LinkWatchdog, 10);
    EXPECT_EQ(m_state.SelectedExchange, 0);
    EXPECT_FALSE(m_state.ReceiveEnabled);
    EXPECT_EQ(m_host.calls, QStringList({"Caption Запуск"}));
    EXPECT_EQ(m_line.Mode(), modem::LineMode::Starting);
}

TEST_F(LineControlTest, TickCountsDownToZeroAndNegativeValuesKeepFalling) {
    struct Case {
        qint32 before, after;
    };
    const Case cases[] = {{3, 2}, {1, 0}, {0, 0}, {-1, -2}, {150, 149}, {INT32_MIN, INT32_MIN}};
    for (const Case& c : cases) {
        m_state.StepCountdown = c.before;
        m_state.LinkWatchdog = c.before;
        m_line.Tick();
        EXPECT_EQ(m_state.StepCountdown, c.after) << c.before;
        EXPECT_EQ(m_state.LinkWatchdog, c.after) << c.before;
    }
}

TEST_F(LineControlTest, TheModemDialogueRunsOnlyWhileAPortIsOpen) {
    // A hang-up due: the dialogue switches DTR off and says so at once.
    m_state.ModemStep = modem::Step::HangUp;
    m_line.Tick();
    EXPECT_EQ(m_state.ModemStep, modem::Step::HangUp);
    EXPECT_TRUE(m_host.calls.isEmpty());
    m_port.PortOpen("<");
    m_line.Tick();
    EXPECT_EQ(m_state.ModemStep, modem::Step::LineOn);
    EXPECT_EQ(m_host.calls, QStringList({"Caption Выкл"}));
}

TEST_F(LineControlTest, ResumeReopensThePortTwoSecondsLaterAndGreetsTheModem) {
    Pty pty;
    m_config.Port = pty.SlavePath();
    m_config.Speed = "fast"; // not a number: 9600
    m_line.Resume();
    EXPECT_EQ(m_host.calls, QStringList({"Caption Восстановление"}));
    EXPECT_EQ(m_state.RunMode, modem::Mode::ResumePending);

    for (int tick = 1; tick < 10; ++tick)
        m_line.Tick();
    EXPECT_EQ(m_port.PortHandle(), -1) << "not before two seconds";
    m_line.Tick();
    EXPECT_GT(m_port.PortHandle(), 0);
    EXPECT_EQ(m_state.RunMode, modem::Mode::StartUp);
    EXPECT_EQ(m_state.LinkWatchdog, 10);
    EXPECT_EQ(m_host.caption, "Запуск");
    EXPECT_EQ(pty.ReadUntil("AT\r", 2s), QByteArray("AT\r"));
    EXPECT_EQ(pty.SlaveSpeed(), unsigned(B9600));
}

TEST_F(LineControlTest, PauseClosesThePortAndAbandonsTheCall) {
    Pty pty;
    m_port.PortOpen(pty.SlavePath());
    ASSERT_GT(m_port.PortHandle(), 0);
    m_state.RunMode = modem::Mode::Call;
    m_state.ModemStep = modem::Step::LinkActive;
    m_state.ReceiveEnabled = true;
    m_state.ModemReplyText = "CONNECT 19200";

    m_line.Pause();
    EXPECT_EQ(m_host.calls, QStringList({"Caption Приостановлено"}));
    EXPECT_EQ(m_port.PortHandle(), -1);
    EXPECT_FALSE(m_port.DtrState()) << "DTR dropped before the port closed";
    EXPECT_TRUE(pty.SlaveClosed(1s));
    EXPECT_FALSE(m_state.ReceiveEnabled);
    EXPECT_EQ(m_state.RunMode, modem::Mode::Idle);
    EXPECT_EQ(m_state.ModemStep, modem::Step::Idle);
    EXPECT_TRUE(m_state.ModemReplyText.isEmpty());

    // A second pause changes nothing else.
    m_state.LinkWatchdog = 7;
    m_line.Pause();
    EXPECT_EQ(m_state.LinkWatchdog, 7);
    EXPECT_EQ(m_state.RunMode, modem::Mode::Idle);
}

TEST_F(LineControlTest, PauseLeavesTheSimulatedPortOpen) {
    m_port.PortOpen("<");
    m_line.Pause();
    EXPECT_EQ(m_port.PortHandle(), serial::kSimulatedHandle);
    m_state.ModemStep = modem::Step::HangUp;
    m_line.Tick();
    EXPECT_EQ(m_state.ModemStep, modem::Step::LineOn) << "the dialogue still runs";
}

TEST_F(LineControlTest, ARingWhileIdleIsAnnouncedAndRung) {
    m_config.Ring = "RING";
    m_port.PortOpen("<");
    m_state.RunMode = modem::Mode::Idle;
    m_state.ModemStep = modem::Step::Idle;
    m_state.ModemReplyText = "\r\nRING\r\n";
    m_line.Tick();
    EXPECT_EQ(m_state.RunMode, modem::Mode::Call);
    EXPECT_EQ(m_host.calls.mid(0, 3),
              QStringList({"AnnounceCall", "Caption Получен вызов", "RingAlert"}));
}

TEST_F(LineControlTest, HandOverAppendsAndTrimsOncePerBlock) {
    struct Case {
        int before;
        int block; // -1: a failed read
        int after;
    };
    const Case cases[] = {
        {195, 10, 185}, {190, 100, 270}, {270, 1, 251},  {100, 100, 200},
        {0, 1001, 981}, {100, -1, 100},  {250, -1, 230},
    };
    for (const Case& c : cases) {
        m_state.ModemReplyText = QByteArray(c.before, 'a');
        const QByteArray block(std::max(c.block, 0), 'b');
        m_line.Receive(block.constData(), c.block);
        EXPECT_EQ(m_state.ModemReplyText.size(), c.after) << c.before << " + " << c.block;
        EXPECT_TRUE(m_state.ReceiveEnabled);
    }
}

TEST_F(LineControlTest, OnlyTheLinkStepFeedsTheFrameReceiverAndNulBytesSurvive) {
    // An OkReply amid bytes the receiver drops: the event log shows whether
    // the frame receiver saw it.
    const QByteArray block = QByteArray("\x00", 1) + exlink::OkReply() + QByteArray("\x00\xff", 2);
    m_log.Create(QDir(m_work.path()));
    for (int step = 0; step <= 10; ++step) {
        const modem::Step s = static_cast<modem::Step>(step);
        const qsizetype before = Logged().size();
        m_state.ModemStep = s;
        m_state.ModemReplyText.clear();
        m_line.Receive(block.constData(), block.size());
        EXPECT_EQ(m_state.ModemReplyText, block) << step;
        EXPECT_EQ(Logged().mid(before), s == modem::Step::LinkActive ? "- OK\r\n" : "") << step;
    }
}

TEST_F(LineControlTest, AFailedLogLineInTheFrameReceiverIsReportedAndReceptionGoesOn) {
    // The receiver's log line fails on a full disk.
    ASSERT_TRUE(QFile::link("/dev/full", m_work.path() + "/LORKAlarmLog.txt"));
    EXPECT_THROW(m_log.Create(QDir(m_work.path())), alarms::IoError);
    QStringList failures;
    m_log.SetFailureHandler([&](const QString& message) { failures << message; });
    m_state.ModemStep = modem::Step::LinkActive;
    const QByteArray block = exlink::OkReply() + "xy";
    m_line.Receive(block.constData(), block.size());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith("Ошибка ввода-вывода")) << failures[0].toStdString();
    EXPECT_EQ(m_state.ModemReplyText, block);
    EXPECT_TRUE(m_state.ReceiveEnabled);
}

// The start-up check's port, as the line opens it, and the site check's
// look at the same port without opening it: the two come to the same.
TEST_F(LineControlTest, TheSettingsPortIsOpenedSetUpAndGreeted) {
    Pty pty;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString plain = m_work.path() + "/plain";
    ASSERT_TRUE(WriteFileBytes(plain, ""));
    struct PortCase {
        const char* what;
        QString port;
        bool opens;
        qintptr handle; // 0: any open descriptor
    };
    const PortCase cases[] = {
        {"no port", "нет", true, -1},
        {"the simulated port", "<", true, serial::kSimulatedHandle},
        {"a pseudo-terminal", pty.SlavePath(), true, 0},
        {"a device that is not there", "/dev/lork-no-such-port", false, -1},
        {"a plain file", plain, false, -1},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_config.Port = c.port;
        m_config.Speed = "300"; // out of range: 9600
        EXPECT_EQ(m_line.OpenPort(), c.opens);
        if (c.handle == 0)
            EXPECT_GT(m_port.PortHandle(), 0);
        else
            EXPECT_EQ(m_port.PortHandle(), c.handle);
        const QString settings = home.path() + "/settings.conf";
        StoreSettings(settings, {{"Порт", c.port}});
        config::TMainConfig inspected;
        EXPECT_EQ(config::InspectSettings(inspected, config::SettingsStore(settings)).empty(),
                  c.opens);
        m_port.PortClose();
    }
    EXPECT_EQ(pty.ReadUntil("AT\r", 2s), QByteArray("AT\r"));
}

TEST_F(LineControlTest, TheSpeedOfTheSettingsIsSetOnTheOpenedPort) {
    Pty pty;
    m_config.Port = pty.SlavePath();
    m_config.Speed = "2400";
    ASSERT_TRUE(m_line.OpenPort());
    EXPECT_EQ(pty.SlaveSpeed(), unsigned(B2400));
    m_config.Speed = "19200";
    ASSERT_TRUE(m_line.ReopenPort()) << "the settings dialog's confirm";
    EXPECT_EQ(pty.SlaveSpeed(), unsigned(B19200));
    m_config.Port = "/dev/lork-no-such-port";
    EXPECT_FALSE(m_line.ReopenPort());
    EXPECT_EQ(m_port.PortHandle(), -1);
}

// For the notifications: a call that ends with nothing taken is abandoned, a
// modem that stops answering is silent until the line waits again.
TEST_F(LineControlTest, ACallWithNothingTakenIsAbandonedAndASilentModemComesBack) {
    m_config.Ring = "RING";
    m_config.OK = "OK";
    m_port.PortOpen("<");
    // The modem answers its reset and initialisation, and nothing else.
    const auto tick = [&] {
        if (m_state.ModemStep == modem::Step::WaitResetOk ||
            m_state.ModemStep == modem::Step::WaitInitOk)
            m_state.ModemReplyText = "OK\r\n";
        m_line.Tick();
    };
    m_state.ModemReplyText = "\r\nRING\r\n";
    m_line.Tick();
    ASSERT_EQ(m_state.RunMode, modem::Mode::Call);
    for (int n = 0; n < 1000 && m_state.RunMode == modem::Mode::Call; ++n)
        tick(); // no second ring after the preparation: the call is given up
    EXPECT_EQ(m_host.calls.filter("Abandoned"), QStringList{"Abandoned no connection"});

    // The resting modem's check gets no OK: silent, once; back once the
    // preparation brings the line to waiting again.
    const QString silent =
        QStringLiteral("LineChanged %1").arg(int(alarms::LineChange::ModemSilent));
    const QString back = QStringLiteral("LineChanged %1").arg(int(alarms::LineChange::ModemBack));
    m_host.calls.clear();
    for (int n = 0; n < 3000 && !m_host.calls.contains(back); ++n)
        tick();
    EXPECT_EQ(m_host.calls.filter("LineChanged"), QStringList({silent, back}));
}

} // namespace

// The tick a line needs next: none while paused, every tick while it starts
// or resumes, and at rest none before the modem's check unless bytes came;
// a ring that comes while the ticks are left out is seen on the next tick.
TEST_F(LineControlTest, ARestingLineNeedsTicksOnlyForItsCheckOrWhatCame) {
    config::SettingsStore(m_work.filePath("none.conf")).LoadSettings(m_config); // the defaults
    Pty pty;
    m_config.Port = pty.SlavePath();
    m_line.Start();
    EXPECT_EQ(m_line.TicksToWork(), 1) << "starting";
    m_line.Pause();
    EXPECT_EQ(m_line.TicksToWork(), std::nullopt) << "paused: nothing ticks";
    m_line.Resume();
    EXPECT_EQ(m_line.TicksToWork(), 1) << "resuming";
    for (int tick = 0; tick < 10; ++tick)
        m_line.Tick();
    ASSERT_GT(m_port.PortHandle(), 0);
    ASSERT_EQ(pty.ReadUntil("AT\r", 2s), QByteArray("AT\r"));

    // Come to rest from the end of a hang-up.
    m_state.RunMode = modem::Mode::Idle;
    m_state.ModemStep = modem::Step::LineOn;
    m_state.StepCountdown = 1;
    m_line.Tick();
    ASSERT_EQ(m_state.ModemStep, modem::Step::Idle);
    const int period = modem::Ticks(modem::kIdleCheckPeriod);
    EXPECT_EQ(m_line.TicksToWork(), period) << "at rest: the check's tick";

    // Ticks left out at rest count: the check still comes on its tick.
    m_line.SkipTicks(period - 2);
    EXPECT_EQ(m_line.TicksToWork(), 2);
    EXPECT_EQ(m_state.LinkWatchdog, 0) << "the watchdog ran out at rest";
    m_line.Tick();
    EXPECT_EQ(pty.ReadFor(100ms), QByteArray());
    m_line.Tick();
    EXPECT_EQ(pty.ReadUntil("AT\r", 2s), QByteArray("AT\r"));
    EXPECT_EQ(m_line.TicksToWork(), 1) << "the check awaits its answer";
    m_line.Receive("\r\nOK\r\n", 6);
    m_line.Tick();
    EXPECT_EQ(m_line.TicksToWork(), period);

    // A ring: the next tick is needed, and it answers.
    m_host.calls.clear();
    m_line.Receive("RING\r\n", 6);
    EXPECT_EQ(m_line.TicksToWork(), 1);
    m_line.Tick();
    EXPECT_TRUE(m_host.calls.contains("AnnounceCall")) << m_host.calls.join(", ").toStdString();
    EXPECT_EQ(m_state.RunMode, modem::Mode::Call);
    EXPECT_EQ(m_line.TicksToWork(), 1) << "in a call";
}
