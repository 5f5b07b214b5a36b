// The modem dialogue driven tick by tick through the station's 200 ms tick,
// with scripted modem text and a pseudo-terminal as the port, so that every
// command the station sends is seen on the line.
#include "app/recordingview.h"
#include "app/station.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class ProbeStation : public app::Station {
public:
    using Station::Station;
    QStringList sounds;
    int linkStarts = 0;
    bool resync = false;
    void PlayAlert(const QString& file, const QString& loop) override {
        sounds << file + " " + loop;
    }
    void LinkStart() override {
        ++linkStarts;
        Station::LinkStart();
    }
    bool ResyncPending() const override { return resync; }
};

class DialogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        config::SettingsStore(m_dir.path() + "/none.conf").LoadSettings(m_station.MainConfig());
        m_station.Log().Create(QDir(m_dir.path()));
        m_station.Port().PortOpen(m_pty.SlavePath());
        m_station.Port().PortSetup(19200, 0);
        ASSERT_GT(m_station.Port().PortHandle(), 0);
    }
    void TearDown() override { m_station.FormDestroy(); }

    modem::RunState& S() { return m_station.State(); }

    // One tick; what the station sent on the line during it is appended to m_sent.
    void Tick() {
        m_station.MainTimerTimer();
        ++m_tick;
        const QByteArray sent = m_pty.ReadFor(std::chrono::milliseconds(0));
        if (!sent.isEmpty())
            m_log << QStringLiteral("%1 sent %2").arg(m_tick).arg(QString::fromLatin1(sent).trimmed());
    }
    // Ticks until the step is `step` (at most `limit` ticks); returns the ticks taken.
    int TicksUntilStep(modem::Step step, int limit = 400) {
        int n = 0;
        while (S().ModemStep != step && n < limit) {
            Tick();
            ++n;
        }
        return n;
    }
    void Reply(const QByteArray& text) { S().ModemReplyText.append(text); }

    QStringList Captions() const {
        QStringList c;
        for (const QString& call : m_view.calls)
            if (call.startsWith("Caption "))
                c << call.mid(8);
        return c;
    }

    // Waits until bytes sent by the station reach the master side.
    QByteArray Line() { return m_pty.ReadFor(100ms); }

    QTemporaryDir m_dir;
    Pty m_pty;
    RecordingView m_view;
    ProbeStation m_station{m_view, QDir(m_dir.path()),
                           config::SettingsStore(m_dir.path() + "/none.conf")};
    int m_tick = 0;
    QStringList m_log;
};

TEST_F(DialogueTest, StartUpPreparesTheModemThenWaitsForMessages) {
    S().RunMode = modem::Mode::StartUp;
    S().LinkWatchdog = 10;
    EXPECT_EQ(TicksUntilStep(modem::Step::LineOn), 10) << "two seconds after creation: hang-up";
    EXPECT_TRUE(S().ReceiveEnabled);
    EXPECT_FALSE(m_station.Port().DtrState());
    EXPECT_EQ(TicksUntilStep(modem::Step::Reset), 5) << "DTR on one second later";
    EXPECT_TRUE(m_station.Port().DtrState());
    EXPECT_EQ(TicksUntilStep(modem::Step::WaitResetOk), 10);
    EXPECT_EQ(Line(), QByteArray("ATZ\r"));
    Tick();
    Reply("\r\nOK\r\n");
    EXPECT_EQ(TicksUntilStep(modem::Step::Init), 1);
    EXPECT_EQ(TicksUntilStep(modem::Step::WaitInitOk), 5) << "init one second after the reset's OK";
    EXPECT_EQ(Line(), QByteArray("AT&F\r"));
    Reply("OK");
    EXPECT_EQ(TicksUntilStep(modem::Step::Decide), 1);
    // The decision sets the hang-up step, which acts on the next tick.
    EXPECT_EQ(TicksUntilStep(modem::Step::Idle), 10 + 1 + 5);
    EXPECT_EQ(S().RunMode, modem::Mode::Idle);
    EXPECT_EQ(Captions(), QStringList({"Выкл", "Вкл", "Сброс", "Инициализация", "Выкл", "Вкл",
                                        "Ожидание сообщений"}));
    for (int i = 0; i < 50; ++i)
        Tick();
    EXPECT_EQ(S().ModemStep, modem::Step::Idle) << "it rests";
    EXPECT_EQ(Line(), QByteArray());
}

// Brings the station to idle (RunMode 0, step 0) without a start-up.
void Idle(modem::RunState& s) {
    s.RunMode = modem::Mode::Idle;
    s.ModemStep = modem::Step::Idle;
    s.LinkWatchdog = 0;
    s.StepCountdown = 0;
}

TEST_F(DialogueTest, AnAnsweredCallFollowsItsTimeline) {
    Idle(S());
    m_station.MainConfig().SignalSound = "1";
    Reply("\r\nRING\r\n");
    Tick(); // t = 0
    EXPECT_EQ(m_view.calls.mid(0, 4), QStringList({"Balloon Получен вызов", "Show",
                                                   "Caption Получен вызов", "Caption Выкл"}));
    EXPECT_EQ(m_station.sounds, QStringList{"Звонок.wav 0"});
    EXPECT_EQ(S().RunMode, modem::Mode::Call);
    EXPECT_EQ(S().ModemStep, modem::Step::LineOn) << "hang-up at once";
    EXPECT_TRUE(S().ModemReplyText.isEmpty());

    EXPECT_EQ(TicksUntilStep(modem::Step::Reset), 5) << "DTR on at 1 s";
    EXPECT_EQ(TicksUntilStep(modem::Step::WaitResetOk), 10) << "reset at 3 s";
    Reply("OK");
    TicksUntilStep(modem::Step::WaitInitOk);
    EXPECT_EQ(Line(), QByteArray("ATZ\rAT&F\r"));
    Reply("OK");
    EXPECT_EQ(TicksUntilStep(modem::Step::Decide), 1);
    // The decision comes 2 s after the OK; without a ring since then it looks
    // again every 0.4 s.
    for (int i = 0; i < 10 + 2 * 3; ++i)
        Tick();
    EXPECT_EQ(S().ModemStep, modem::Step::Decide);
    Reply("RING");
    const int answerTicks = TicksUntilStep(modem::Step::WaitConnect);
    EXPECT_LE(answerTicks, 3);
    EXPECT_EQ(Line(), QByteArray("ATA\r"));
    EXPECT_EQ(S().StepCountdown, 150) << "ConnectTime 30 s";
    Tick();
    Reply("\r\nCONNECT 19200/00\r\n");
    EXPECT_EQ(TicksUntilStep(modem::Step::Connected), 1);
    EXPECT_EQ(TicksUntilStep(modem::Step::LinkActive), 10) << "the link starts 2 s after the connect text";
    EXPECT_EQ(m_station.linkStarts, 1);
    EXPECT_EQ(S().LinkWatchdog, 150);
    EXPECT_EQ(Captions(), QStringList({"Получен вызов", "Выкл", "Вкл", "Сброс", "Инициализация",
                                        "Ответ", "Старт"}));
}

TEST_F(DialogueTest, AModemThatNeverAnswersIsRetriedAboutEveryFiveSeconds) {
    S().RunMode = modem::Mode::StartUp;
    S().LinkWatchdog = 10;
    TicksUntilStep(modem::Step::WaitResetOk);
    const int failAt = TicksUntilStep(modem::Step::HangUp);
    EXPECT_EQ(failAt, 10) << "two seconds for the OK";
    EXPECT_EQ(Captions().last(), "Ошибка");
    EXPECT_EQ(S().RunMode, modem::Mode::StartUp);
    const int period = TicksUntilStep(modem::Step::WaitResetOk);
    EXPECT_EQ(period, 16);
    const int second = TicksUntilStep(modem::Step::HangUp) + TicksUntilStep(modem::Step::WaitResetOk);
    EXPECT_EQ(second, 26) << "about 5 s from reset to reset";
    EXPECT_EQ(Line().count("ATZ\r"), 3);
}

TEST_F(DialogueTest, NoConnectTextInTimeGivesUpTheCall) {
    // Ticks from the answer command to the hang-up: the wait, then one tick
    // in which the hang-up step acts. With 30 s ("abc" counts as 30) the
    // watchdog, re-armed by the answer, runs out in the same tick and hangs up
    // at once.
    const std::pair<QString, int> cases[] = {{"2", 10 + 1}, {"0", 1 + 1}, {"abc", 150}};
    for (const auto& [connectTime, ticks] : cases) {
        S().RunMode = modem::Mode::Call;
        S().ModemStep = modem::Step::Decide;
        S().StepCountdown = 0;
        S().LinkWatchdog = 150;
        m_station.Modem().RingSeen = true;
        m_station.MainConfig().ConnectTime = connectTime;
        Tick();
        ASSERT_EQ(S().ModemStep, modem::Step::WaitConnect) << connectTime.toStdString();
        EXPECT_EQ(TicksUntilStep(modem::Step::LineOn), ticks) << connectTime.toStdString();
        EXPECT_EQ(S().RunMode, modem::Mode::Idle);
        EXPECT_EQ(TicksUntilStep(modem::Step::Idle), 5) << "hang-up, then idle";
        EXPECT_EQ(Captions().last(), "Ожидание сообщений");
    }
}

TEST_F(DialogueTest, ANegativeConnectTimeWaitsUntilTheWatchdog) {
    S().RunMode = modem::Mode::Call;
    S().ModemStep = modem::Step::Decide;
    S().LinkWatchdog = 150;
    m_station.Modem().RingSeen = true;
    m_station.MainConfig().ConnectTime = "-1";
    Tick();
    ASSERT_EQ(S().ModemStep, modem::Step::WaitConnect);
    EXPECT_EQ(TicksUntilStep(modem::Step::LineOn), 150);
    EXPECT_TRUE(Captions().contains("Разрыв связи"));
    EXPECT_EQ(S().RunMode, modem::Mode::Idle);
}

TEST_F(DialogueTest, TheWatchdogClosesAStuckCall) {
    S().RunMode = modem::Mode::Call;
    S().ModemStep = modem::Step::LinkActive;
    S().LinkWatchdog = 150;
    EXPECT_EQ(TicksUntilStep(modem::Step::LineOn), 150);
    EXPECT_EQ(Captions(), QStringList({"Разрыв связи", "Выкл"}));
    EXPECT_EQ(S().RunMode, modem::Mode::Idle);
    TicksUntilStep(modem::Step::Idle);
    EXPECT_EQ(Captions().last(), "Ожидание сообщений");
}

TEST_F(DialogueTest, ARingWhileStartingOrInACallOnlyMarksTheRing) {
    for (modem::Mode mode : {modem::Mode::StartUp, modem::Mode::Call}) {
        S().RunMode = mode;
        S().ModemStep = modem::Step::Decide;
        S().StepCountdown = 7;
        S().LinkWatchdog = 100;
        m_station.Modem().RingSeen = false;
        m_view.calls.clear();
        Reply("RING");
        Tick();
        EXPECT_TRUE(m_station.Modem().RingSeen) << int(mode);
        EXPECT_TRUE(S().ModemReplyText.isEmpty());
        EXPECT_TRUE(m_view.calls.isEmpty()) << int(mode);
        EXPECT_EQ(S().RunMode, mode);
        EXPECT_TRUE(m_station.sounds.isEmpty());
    }
}

TEST_F(DialogueTest, RingAndOkInOneBlockLoseTheOk) {
    S().RunMode = modem::Mode::StartUp;
    S().ModemStep = modem::Step::WaitResetOk;
    S().StepCountdown = 10;
    S().LinkWatchdog = 150;
    Reply("OK\r\nRING\r\n");
    EXPECT_EQ(TicksUntilStep(modem::Step::HangUp), 10);
    EXPECT_EQ(Captions().last(), "Ошибка");
}

TEST_F(DialogueTest, EmptyModemTextsAreNeverFound) {
    auto& c = m_station.MainConfig();
    c.Ring = "";
    c.OK = "";
    S().RunMode = modem::Mode::StartUp;
    S().ModemStep = modem::Step::WaitResetOk;
    S().StepCountdown = 10;
    S().LinkWatchdog = 150;
    Reply("RING OK CONNECT");
    EXPECT_EQ(TicksUntilStep(modem::Step::HangUp), 10) << "no OK found";
    EXPECT_FALSE(m_station.Modem().RingSeen);

    c.Connect = "";
    S().RunMode = modem::Mode::Call;
    S().ModemStep = modem::Step::WaitConnect;
    S().StepCountdown = 4;
    EXPECT_EQ(TicksUntilStep(modem::Step::HangUp), 4) << "no connect text found";
}

TEST_F(DialogueTest, SoundOnlyWhenTheSettingAsksAndNeverWhenBusy) {
    const std::pair<QString, bool> cases[] = {{"0", false}, {"1", true}, {"00", true}, {"", true}};
    for (const auto& [signalSound, rings] : cases) {
        m_station.sounds.clear();
        Idle(S());
        m_station.MainConfig().SignalSound = signalSound;
        Reply("RING");
        Tick();
        EXPECT_EQ(!m_station.sounds.isEmpty(), rings) << signalSound.toStdString();
    }
}

TEST_F(DialogueTest, ResynchronisationSendsAZeroByteEveryTwoSeconds) {
    S().RunMode = modem::Mode::Call;
    S().ModemStep = modem::Step::LinkActive;
    S().LinkWatchdog = 1000;
    Tick();
    EXPECT_EQ(Line(), QByteArray()) << "nothing while the link is in step";
    m_station.resync = true;
    Tick();
    EXPECT_EQ(Line(), QByteArray(1, '\0'));
    for (int i = 0; i < 9; ++i)
        Tick();
    EXPECT_EQ(Line(), QByteArray());
    Tick();
    EXPECT_EQ(Line(), QByteArray(1, '\0'));
}

TEST(ConnectTicks, WholeSecondsTimesFiveElseThirtySeconds) {
    const std::pair<QString, qint32> cases[] = {
        {"30", 150}, {"0", 0}, {"-1", -5}, {"abc", 150}, {"", 150}, {"2147483647", INT32_MAX},
    };
    for (const auto& [text, ticks] : cases)
        EXPECT_EQ(modem::ConnectTicks(text), ticks) << text.toStdString();
}

} // namespace
