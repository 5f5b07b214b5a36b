// The station's handlers driven call by call: creation, the tick, pause,
// resume and show, the hand-over of received bytes, close permission.
#include "app/recordingview.h"
#include "app/station.h"
#include "support/testsupport.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

using namespace app;
using namespace testsupport;

namespace {

// A station whose joints to the modem dialogue and the frame receiver record
// what reaches them.
class ProbeStation : public Station {
  public:
    using Station::Station;
    QByteArray received;
    int modemTicks = 0;
    bool failOnByte = false;
    void ReceiveByte(quint8 b) override {
        received.append(static_cast<char>(b));
        if (failOnByte)
            throw alarms::IoError("Ошибка записи");
    }
    void ModemTick() override { ++modemTicks; }
};

class StationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_work.isValid());
        ASSERT_TRUE(m_home.isValid());
    }
    void TearDown() override { m_station.FormDestroy(); }

    void StorePort(const QString& port, const QString& speed = "19200") {
        QSettings s(m_settingsPath, QSettings::IniFormat);
        s.beginGroup("Модем2");
        s.setValue("Порт", port);
        s.setValue("Скорость", speed);
        s.endGroup();
        s.sync();
    }

    QTemporaryDir m_work;
    QTemporaryDir m_home;
    QString m_settingsPath = m_home.path() + "/settings.conf";
    RecordingView m_view;
    ProbeStation m_station{m_view, QDir(m_work.path()), config::SettingsStore(m_settingsPath)};
};

TEST_F(StationTest, FormCreateWritesTheEventLogHeadingAndSetsTheRunState) {
    m_station.FormCreate();
    const QByteArray header = Cp1251Lines("Протокол аварийной сигнализации\n"
                                          "-------------------------------\n\n");
    EXPECT_EQ(ReadFileBytes(m_work.path() + "/LORKAlarmLog.txt"), header);
    const RunState& s = m_station.State();
    EXPECT_EQ(s.RunMode, modem::Mode::StartUp);
    EXPECT_EQ(s.ModemStep, modem::Step::Idle);
    EXPECT_EQ(s.LinkWatchdog, 10);
    EXPECT_EQ(s.SelectedExchange, 0);
    EXPECT_FALSE(s.ReceiveEnabled);
    EXPECT_EQ(m_view.calls, QStringList({"InitMainFrame", "Caption Запуск", "Show"}));
    ASSERT_NE(m_station.Reader(), nullptr);
    EXPECT_TRUE(m_station.Reader()->isRunning());
}

TEST_F(StationTest, AnOldEventLogIsEmptiedAndTheLogIsFlushedAtEveryWrite) {
    QFile old(m_work.path() + "/LORKAlarmLog.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'x'));
    old.close();
    m_station.FormCreate();
    m_station.Log().LogLine("Команда Центра: P");
    EXPECT_EQ(ReadFileBytes(old.fileName()), Cp1251Lines("Протокол аварийной сигнализации\n"
                                                         "-------------------------------\n\n"
                                                         "Команда Центра: P\n"));
}

TEST_F(StationTest, AnEventLogThatCannotBeCreatedIsAnIoError) {
    ProbeStation station(m_view, QDir(m_work.path() + "/missing"), config::SettingsStore());
    EXPECT_THROW(station.FormCreate(), alarms::IoError);
}

TEST_F(StationTest, AFullDiskFailsTheEventLogAsAnIoError) {
    ASSERT_TRUE(QFile::link("/dev/full", m_work.path() + "/LORKAlarmLog.txt"));
    EXPECT_THROW(m_station.FormCreate(), alarms::IoError);
    m_station.Guarded([&] { m_station.Log().LogLine("x"); });
    ASSERT_EQ(m_view.calls.size(), 1);
    EXPECT_TRUE(m_view.calls[0].startsWith("Fault Ошибка ввода-вывода"));
    EXPECT_TRUE(m_view.calls[0].endsWith(".")) << m_view.calls[0].toStdString();
}

TEST_F(StationTest, TickCountsDownToZeroAndNegativeValuesKeepFalling) {
    struct Case {
        qint32 before, after;
    };
    const Case cases[] = {{3, 2}, {1, 0}, {0, 0}, {-1, -2}, {150, 149}};
    for (const Case& c : cases) {
        m_station.State().StepCountdown = c.before;
        m_station.State().LinkWatchdog = c.before;
        m_station.MainTimerTimer();
        EXPECT_EQ(m_station.State().StepCountdown, c.after) << c.before;
        EXPECT_EQ(m_station.State().LinkWatchdog, c.after) << c.before;
    }
}

TEST_F(StationTest, TheModemDialogueRunsOnlyWhileAPortIsOpen) {
    m_station.MainTimerTimer();
    EXPECT_EQ(m_station.modemTicks, 0);
    m_station.Port().PortOpen("<");
    m_station.MainTimerTimer();
    EXPECT_EQ(m_station.modemTicks, 1);
}

TEST_F(StationTest, ResumeReopensThePortTwoSecondsLaterAndGreetsTheModem) {
    Pty pty;
    m_station.MainConfig().Port = pty.SlavePath();
    m_station.MainConfig().Speed = "fast"; // not a number: 9600
    m_station.OnRunControl(1);
    EXPECT_EQ(m_view.calls, QStringList({"Balloon Работа возобновляется", "Caption Восстановление",
                                         "ConfigAction visible", "Show"}));
    EXPECT_EQ(m_view.hint, "ЛОРК Сигнализация");
    EXPECT_EQ(m_station.State().RunMode, modem::Mode::ResumePending);

    for (int tick = 1; tick < 10; ++tick)
        m_station.MainTimerTimer();
    EXPECT_EQ(m_station.Port().PortHandle(), -1) << "not before two seconds";
    m_station.MainTimerTimer();
    EXPECT_GT(m_station.Port().PortHandle(), 0);
    EXPECT_EQ(m_station.State().RunMode, modem::Mode::StartUp);
    EXPECT_EQ(m_station.State().LinkWatchdog, 10);
    EXPECT_EQ(m_view.caption, "Запуск");
    EXPECT_EQ(pty.ReadUntil("AT\r", 2s), QByteArray("AT\r"));

    EXPECT_EQ(pty.SlaveSpeed(), unsigned(B9600));
}

TEST_F(StationTest, PauseClosesThePortAndAbandonsTheCall) {
    Pty pty;
    m_station.Port().PortOpen(pty.SlavePath());
    ASSERT_GT(m_station.Port().PortHandle(), 0);
    RunState& s = m_station.State();
    s.RunMode = modem::Mode::Call;
    s.ModemStep = modem::Step::LinkActive;
    s.ReceiveEnabled = true;
    s.ModemReplyText = "CONNECT 19200";

    m_station.OnRunControl(0);
    EXPECT_EQ(m_view.calls, QStringList({"Balloon Работа приостановлена", "Caption Приостановлено",
                                         "ConfigAction invisible", "Hide"}));
    EXPECT_EQ(m_view.hint, "ЛОРК Сигнализация - ПРИОСТАНОВЛЕНО");
    EXPECT_EQ(m_station.Port().PortHandle(), -1);
    EXPECT_FALSE(m_station.Port().DtrState()) << "DTR dropped before the port closed";
    EXPECT_TRUE(pty.SlaveClosed(1s));
    EXPECT_FALSE(s.ReceiveEnabled);
    EXPECT_EQ(s.RunMode, modem::Mode::Idle);
    EXPECT_EQ(s.ModemStep, modem::Step::Idle);
    EXPECT_TRUE(s.ModemReplyText.isEmpty());

    // A second pause repeats the balloon and changes nothing else.
    m_view.calls.clear();
    s.LinkWatchdog = 7;
    m_station.OnRunControl(0);
    EXPECT_EQ(m_view.calls.first(), "Balloon Работа приостановлена");
    EXPECT_EQ(s.LinkWatchdog, 7);
    EXPECT_EQ(s.RunMode, modem::Mode::Idle);
}

TEST_F(StationTest, PauseLeavesTheSimulatedPortOpen) {
    m_station.Port().PortOpen("<");
    m_station.OnRunControl(0);
    EXPECT_EQ(m_station.Port().PortHandle(), serial::kSimulatedHandle);
    m_station.MainTimerTimer();
    EXPECT_EQ(m_station.modemTicks, 1);
}

TEST_F(StationTest, ShowShowsAndOtherValuesDoNothing) {
    m_station.State().RunMode = modem::Mode::Call;
    m_station.OnRunControl(3);
    m_station.OnRunControl(-1);
    EXPECT_TRUE(m_view.calls.isEmpty());
    EXPECT_EQ(m_station.State().RunMode, modem::Mode::Call);
    m_station.OnRunControl(2);
    EXPECT_EQ(m_view.calls, QStringList({"Show"}));
    EXPECT_EQ(m_station.State().RunMode, modem::Mode::Call);
}

TEST_F(StationTest, HandOverAppendsAndTrimsOncePerBlock) {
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
        RunState& s = m_station.State();
        s.ModemReplyText = QByteArray(c.before, 'a');
        const QByteArray block(std::max(c.block, 0), 'b');
        m_station.OnRxData(block.constData(), c.block);
        EXPECT_EQ(s.ModemReplyText.size(), c.after) << c.before << " + " << c.block;
        EXPECT_TRUE(s.ReceiveEnabled);
    }
}

TEST_F(StationTest, OnlyStep8FeedsTheFrameReceiverAndNulBytesSurvive) {
    const QByteArray block("\x00"
                           "A\x00\xff",
                           4);
    for (int step = 0; step <= 10; ++step) {
        m_station.received.clear();
        m_station.State().ModemStep = static_cast<modem::Step>(step);
        m_station.State().ModemReplyText.clear();
        m_station.OnRxData(block.constData(), block.size());
        EXPECT_EQ(m_station.State().ModemReplyText, block) << step;
        EXPECT_EQ(m_station.received, static_cast<modem::Step>(step) == modem::Step::LinkActive ? block : QByteArray()) << step;
    }
}

TEST_F(StationTest, AFailureInTheFrameReceiverIsShownAndReceptionGoesOn) {
    m_station.State().ModemStep = modem::Step::LinkActive;
    m_station.failOnByte = true;
    const QByteArray block("xy");
    m_station.Guarded([&] { m_station.OnRxData(block.constData(), 2); });
    EXPECT_EQ(m_view.calls, QStringList({"Fault Ошибка записи."}));
    EXPECT_EQ(m_station.received, "x") << "the rest of the handler is skipped";
    EXPECT_TRUE(m_station.State().ReceiveEnabled);
}

TEST(FaultText, FullStopUnlessTheTextEndsInOneOrBelowIt) {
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
    EXPECT_EQ(m_view.calls, QStringList({"Close"}));
}

TEST_F(StationTest, AFailedCheckShowsTheMessageAndTheDialogThenChecksOnceMore) {
    StorePort("/dev/lork-no-such-port");
    EXPECT_FALSE(m_station.StartupCheck());
    EXPECT_EQ(m_view.calls,
              QStringList({"Error Недопустимый параметр конфигурации, нажмите \"Готово\" в "
                           "диалоге настройки для уточнения деталей",
                           "SettingsDialog"}));
}

TEST_F(StationTest, NoExchangeEndsWithItsMessage) {
    StorePort("<");
    EXPECT_TRUE(m_station.StartupCheck());
    EXPECT_FALSE(m_station.StartupScan());
    EXPECT_EQ(m_view.calls, QStringList({"Error Не найдены АТС"}));
}

TEST_F(StationTest, BytesFromTheLineReachTheReplyTextInOrder) {
    Pty pty;
    StorePort(pty.SlavePath());
    m_station.FormCreate();
    ASSERT_TRUE(m_station.StartupCheck());
    pty.ReadUntil("AT\r", 2s);
    m_station.State().ReceiveEnabled = true;
    const QByteArray sent("OK\r\n\x00RING\r\n", 11);
    pty.Write(sent.left(5));
    pty.Write(sent.mid(5));
    EXPECT_TRUE(
        WaitFor([&] { return m_station.State().ModemReplyText.size() >= sent.size(); }, 3s));
    EXPECT_EQ(m_station.State().ModemReplyText, sent);

    // Shutdown stops the reader before the port closes.
    m_station.FormDestroy();
    EXPECT_FALSE(m_station.Reader()->isRunning());
    EXPECT_EQ(m_station.Port().PortHandle(), -1);
    EXPECT_TRUE(pty.SlaveClosed(1s));
}

} // namespace
