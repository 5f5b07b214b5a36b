// End to end: the real station process on the line simulator's pseudo-
// terminal. The simulator plays the modem and the alarm units; the station
// prepares the modem, answers calls, runs the link and writes its records.
#include "app/simstation.h"

#include <QFile>

using namespace testsupport;

namespace {

using CallTest = SimStationTest;

TEST_F(CallTest, AnAlarmCallIsAnsweredTakenRecordedAndHungUp) {
    StartSimulator({"serial=2002,password=SOUTH1,mod=1,version=12,restarts=3,history=0x45"});
    Exchange("south", "Южная", 2002, "SOUTH1");
    StartStation();
    ASSERT_FALSE(m_simOut.Next("^rx-command AT$", 10s).isEmpty()) << "the start-up greeting";
    UntilIdle();
    const QStringList prepared = Captions();
    ASSERT_FALSE(prepared.isEmpty());
    EXPECT_EQ(prepared.front(), "Запуск");
    EXPECT_EQ(LastTry(prepared.mid(1)), QStringList({"Выкл", "Вкл", "Сброс", "Инициализация",
                                                     "Выкл", "Вкл", "Ожидание сообщений"}))
        << prepared.join(", ").toStdString();

    Sim("call 1 0x0000000A");
    ASSERT_FALSE(m_simOut.Next("^rx-command ATA$", kPreparations).isEmpty());
    ASSERT_FALSE(m_simOut.Next("^data-mode$", 5s).isEmpty());
    EXPECT_EQ(m_simOut.Next("^rx-frame P ", 10s), "rx-frame P password=SOUTH1 crc=ok");
    EXPECT_FALSE(m_simOut.Next("^tx-status serial=2002 word=0x0000000A", 5s).isEmpty());
    EXPECT_EQ(m_simOut.Next("^rx-frame S ", 10s), "rx-frame S password=SOUTH1 crc=ok");
    EXPECT_FALSE(m_simOut.Next("^hangup S$", 5s).isEmpty());

    const QStringList captions = Captions();
    const qsizetype call = captions.indexOf("Получен вызов");
    ASSERT_GE(call, 0) << captions.join(", ").toStdString();
    EXPECT_EQ(captions.mid(call), QStringList({"Получен вызов", "Выкл", "Вкл", "Сброс",
                                               "Инициализация", "Ответ", "Старт"}));

    const QString log = EventLog();
    EXPECT_TRUE(log.contains("Команда Центра: P\r\n"));
    EXPECT_TRUE(log.contains("\r\n\r\n- - - - - - - - - -\r\n\r\n"
                             "Выбран ЗЛК: Южная\r\n"
                             "Версия #12, пароль OK, RTC OK\r\n"
                             "Датчики: 0000000A\r\n"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Верх истории: 045\r\n"));
    EXPECT_TRUE(log.contains("Команда Центра: S\r\n"));
    EXPECT_FALSE(log.contains("SOUTH1")) << "the password stays on the line";
    const QByteArray snapshot = ReadFileBytes(m_work.path() + "/south/Sensor.dat");
    ASSERT_EQ(snapshot.size(), 56);
    EXPECT_EQ(snapshot.left(4), QByteArray("\x0A\x00\x00\x00", 4));
}

TEST_F(CallTest, AnAlarmEndsOnScreenAndInTheReportAndTheNextUnitIsAnsweredAtOnce) {
    StartSimulator({"serial=2002,password=SOUTH1,word=0x0000000A",
                    "serial=3003,password=WEST22,word=0x00010000"});
    Exchange("south", "Южная", 2002, "SOUTH1");
    Exchange("west", "Западная", 3003, "WEST22");
    StartStation();
    UntilIdle();

    Sim("call 1");
    ASSERT_FALSE(m_simOut.Next("^hangup S$", kPreparations).isEmpty());
    EXPECT_TRUE(UntilCounted(1, "Южная")) << StateLine().toStdString();
    const QString report = text::FromCp1251(ReadFileBytes(m_work.path() + "/Отчеты/Alarm.rep"));
    EXPECT_TRUE(report.contains("Южная")) << report.toStdString();
    EXPECT_EQ(report.count("АОН 2 норма"), 1) << "one report, with its sensor lines";

    // The call closes one second after its message, not by the 30 s
    // watchdog: from the link's start to the end of the call the frame takes
    // about two seconds, and one more follows the message.
    ASSERT_TRUE(UntilWaiting(15s)) << Captions().join(", ").toStdString();
    const double linkToHangUp = SecondsBetween("Получен вызов", "Старт", "Разрыв связи");
    EXPECT_GT(linkToHangUp, 2.5);
    EXPECT_LT(linkToHangUp, 8.0) << Captions().join(", ").toStdString();

    // A second unit that calls right after the first is answered too.
    Sim("call 2");
    ASSERT_FALSE(m_simOut.Next("^rx-command ATA$", kPreparations).isEmpty());
    ASSERT_FALSE(m_simOut.Next("^hangup S$", 20s).isEmpty());
    EXPECT_TRUE(UntilCounted(2, "Западная")) << StateLine().toStdString();
}

TEST_F(CallTest, AnUnknownCallerIsRefused) {
    ASSERT_NO_FATAL_FAILURE(StartSouth({"serial=2002,password=SOUTH1"}));
    Sim("fault unknown-serial call");
    Sim("call 1");
    ASSERT_FALSE(m_simOut.Next("^tx-status serial=65000", kPreparations).isEmpty());
    EXPECT_TRUE(WaitFor([&] { return EventLog().contains("Отказ: нет паспорта\r\n"); }, 5s));
    EXPECT_TRUE(UntilWaiting(10s)) << "hung up and idle again";
    EXPECT_FALSE(EventLog().contains("Команда Центра: S"));
    EXPECT_FALSE(QFile::exists(m_work.path() + "/south/Sensor.dat"));
}

TEST_F(CallTest, ANoisyLineStillDeliversTheFrame) {
    ASSERT_NO_FATAL_FAILURE(StartSouth({"serial=2002,password=SOUTH1,word=0x00010001"}));
    Sim("fault noise call");
    Sim("fault bad-frames call");
    Sim("fault error-reply call");
    Sim("call 1");
    ASSERT_FALSE(m_simOut.Next("^data-mode$", kPreparations).isEmpty());
    // The 'P' is answered with an error reply; the centre resynchronises with
    // zero bytes, a second error reply makes it start the link again.
    EXPECT_FALSE(m_simOut.Next("^rx-zero$", 10s).isEmpty());
    EXPECT_FALSE(m_simOut.Next("^rx-frame P ", 10s).isEmpty());
    EXPECT_FALSE(m_simOut.Next("^rx-frame S ", 10s).isEmpty());
    EXPECT_TRUE(WaitFor([&] { return EventLog().contains("Команда Центра: S"); }, 5s));
    const QString log = EventLog();
    EXPECT_GE(log.count("- Ошибка\r\n"), 2) << "the error reply pair";
    EXPECT_EQ(log.count("Команда Центра: P\r\n"), 2) << "the link was started again";
    EXPECT_TRUE(log.contains("Датчики: 00010001\r\n")) << log.toStdString();
}

TEST_F(CallTest, ADeadLineIsNoticedReopenedAndTheNextCallTakenWithoutAHand) {
    const QStringList unit = {"serial=2002,password=SOUTH1,word=0x0000000A"};
    m_holdTerminals = true;
    ASSERT_NO_FATAL_FAILURE(StartSouth(unit));

    // The line dies in the middle of the status frame: the modem end is gone.
    Sim("fault short-frame call");
    Sim("call 1");
    ASSERT_FALSE(m_simOut.Next("^tx-status .* size=20$", kPreparations).isEmpty());
    m_sim.kill();
    ASSERT_TRUE(m_sim.waitForFinished(5000));

    // The station says so, in the state line and in the event log, and
    // closes the port.
    EXPECT_TRUE(UntilPortLost(5s)) << StateLine().toStdString();
    EXPECT_TRUE(EventLog().contains("Порт модема недоступен: " + LinkPath() + "\r\n"))
        << EventLog().toStdString();

    // The modem end comes back on the same path: the port is reopened and the
    // modem prepared the usual way, with no hand on the station.
    ASSERT_NO_FATAL_FAILURE(StartSimulator(unit));
    ASSERT_FALSE(m_simOut.Next("^rx-command ATZ$", kPreparations).isEmpty());
    ASSERT_TRUE(UntilWaiting(kPreparations)) << Captions().join(", ").toStdString();
    const QStringList captions = Captions();
    const qsizetype reopened = captions.lastIndexOf("Запуск");
    ASSERT_GE(reopened, 1) << captions.join(", ").toStdString();
    EXPECT_EQ(captions[reopened - 1], "Ошибка") << "the lost line";
    EXPECT_EQ(
        LastTry(captions.mid(reopened + 1)),
        QStringList({"Выкл", "Вкл", "Сброс", "Инициализация", "Выкл", "Вкл", "Ожидание сообщений"}))
        << captions.join(", ").toStdString();
    EXPECT_TRUE(EventLog().contains("Порт модема открыт снова: " + LinkPath() + "\r\n"));

    Sim("call 1");
    EXPECT_EQ(m_simOut.Next("^rx-frame S ", kPreparations), "rx-frame S password=SOUTH1 crc=ok");
    EXPECT_TRUE(UntilCounted(1, "Южная")) << StateLine().toStdString();
}

// On a busy machine the terminal number of a dead line is soon another
// program's, and the link the modem end left behind leads there until it is
// back (a slow start of the modem end, as under load). The station finds no
// modem behind the port it reopened there, gives it up and opens the port by
// its name again, which then leads to the modem end. The test holds the dead
// terminal's number and points the link at a terminal of its own instead, as
// the number's new owner: whatever else runs beside it, the link leads there.
TEST_F(CallTest, APortReopenedOnAnotherProgramsTerminalIsLeftForTheModemsNew) {
    const QStringList unit = {"serial=2002,password=SOUTH1,word=0x0000000A"};
    m_holdTerminals = true;
    ASSERT_NO_FATAL_FAILURE(StartSouth(unit));
    m_sim.kill();
    ASSERT_TRUE(m_sim.waitForFinished(5000));
    ASSERT_TRUE(UntilPortLost(5s)) << StateLine().toStdString();

    Pty other; // another program's terminal, where the link now leads
    ASSERT_TRUE(QFile::remove(LinkPath()));
    ASSERT_TRUE(QFile::link(other.SlavePath(), LinkPath()));
    EXPECT_EQ(other.ReadUntil("AT\r", 10s), "AT\r") << "the station reopened the old link";

    ASSERT_NO_FATAL_FAILURE(StartSimulator(unit));
    ASSERT_FALSE(m_simOut.Next("^rx-command ATZ$", kPreparations).isEmpty())
        << Captions().join(", ").toStdString();
    ASSERT_TRUE(UntilWaiting(kPreparations)) << Captions().join(", ").toStdString();
    Sim("call 1");
    EXPECT_EQ(m_simOut.Next("^rx-frame S ", kPreparations), "rx-frame S password=SOUTH1 crc=ok");
    EXPECT_TRUE(UntilCounted(1, "Южная")) << StateLine().toStdString();
}

TEST_F(CallTest, AnAlarmWhoseSnapshotCannotBeWrittenIsShownAndTheUnitCallsAgain) {
    // The unit hangs up 3 s after the centre fell silent, as one that got no
    // 'S' does; then it calls again.
    StartSimulator({"serial=2002,password=SOUTH1,word=0x0000000A"}, {"--silence-timeout", "3000"});
    Exchange("south", "Южная", 2002, "SOUTH1");
    // A folder where the snapshot file should be: no one can write it.
    ASSERT_TRUE(QDir(m_work.path()).mkpath("south/Sensor.dat/x"));
    StartStation();
    UntilIdle();

    Sim("call 1");
    ASSERT_FALSE(m_simOut.Next("^tx-status serial=2002", kPreparations).isEmpty());
    EXPECT_TRUE(UntilCounted(1, "Южная"))
        << "the alarm is shown all the same: " << StateLine().toStdString();
    EXPECT_EQ(m_simOut.Next("^hangup ", 10s), "hangup silence-timeout") << "no 'S'";
    EXPECT_EQ(m_stationErr.All().filter("Ошибка ввода-вывода").size(), 1)
        << "one error box for the frame: " << m_stationErr.All().join("\n").toStdString();
    EXPECT_TRUE(EventLog().contains("Датчики: 0000000A\r\n"));
    EXPECT_FALSE(EventLog().contains("Команда Центра: S"));

    // Room for the snapshot again: the unit's next call is answered with 'S'.
    ASSERT_TRUE(QDir(m_work.path() + "/south/Sensor.dat").removeRecursively());
    ASSERT_TRUE(UntilWaiting(10s));
    Sim("call 1");
    EXPECT_EQ(m_simOut.Next("^rx-frame S ", kPreparations), "rx-frame S password=SOUTH1 crc=ok");
    EXPECT_TRUE(UntilCounted(2, "Южная")) << StateLine().toStdString();
    EXPECT_EQ(ReadFileBytes(m_work.path() + "/south/Sensor.dat").size(), 56);
}

TEST_F(CallTest, ALineWhoseNoiseLooksLikeFramesStillDeliversTheAlarm) {
    // Noise of any byte value before every reply of the unit, now and then
    // with a frame letter or a whole reply in it; the seed fixes the bytes.
    ASSERT_NO_FATAL_FAILURE(
        StartSouth({"serial=2002,password=SOUTH1,word=0x00010001"}, {"--seed", "3"}));
    Sim("fault line-noise call");
    Sim("call 1");
    ASSERT_FALSE(m_simOut.Next("^data-mode$", kPreparations).isEmpty());
    const QString noise = m_simOut.Next("^tx-noise ", 10s);
    ASSERT_FALSE(noise.isEmpty());
    EXPECT_EQ(m_simOut.Next("^rx-frame S ", 15s), "rx-frame S password=SOUTH1 crc=ok")
        << "noise: " << noise.toStdString();
    EXPECT_TRUE(UntilCounted(1, "Южная")) << StateLine().toStdString();
    // With this seed the noise before the status frame carries a whole OK
    // reply: the receiver takes it as one ("- OK"), hunts on through the rest
    // of the noise and takes the frame after it.
    EXPECT_EQ(noise, "tx-noise 6 with=OK-reply");
    EXPECT_TRUE(EventLog().contains("Команда Центра: P\r\n- OK\r\n\r\n\r\n- - - - - - - - - -\r\n"))
        << EventLog().toStdString();
    EXPECT_TRUE(EventLog().contains("Датчики: 00010001\r\n")) << EventLog().toStdString();
}

// Started at login with its only port missing (a USB adapter that appears a
// few seconds after the login), the station does not end: it shows the line
// failed, says so in the event log and opens the port once it is there.
TEST_F(CallTest, StartedAtLoginItTriesAMissingPortUntilItComes) {
    const QStringList unit = {"serial=2002,password=SOUTH1,word=0x0000000A"};
    Exchange("south", "Южная", 2002, "SOUTH1");
    ASSERT_NO_FATAL_FAILURE(
        StartStation({{"Станция/РабочаяПапка", m_work.path()}}, LORK_ALARM_BIN, {"--at-login"}));
    ASSERT_TRUE(UntilPortLost(kPreparations)) << StateLine().toStdString();
    EXPECT_TRUE(WaitFor(
        [&] { return EventLog().contains("Порт модема недоступен: " + LinkPath() + "\r\n"); }, 5s))
        << EventLog().toStdString();
    // Longer than the pause between two tries: the station goes on.
    WaitFor([] { return false; }, 4s);
    ASSERT_EQ(m_station.state(), QProcess::Running);

    ASSERT_NO_FATAL_FAILURE(StartSimulator(unit));
    ASSERT_NO_FATAL_FAILURE(UntilIdle());
    Sim("call 1");
    EXPECT_EQ(m_simOut.Next("^rx-frame S ", kPreparations), "rx-frame S password=SOUTH1 crc=ok");
    EXPECT_TRUE(UntilCounted(1, "Южная")) << StateLine().toStdString();
    EXPECT_TRUE(EventLog().contains("Порт модема открыт снова: " + LinkPath() + "\r\n"));
}

} // namespace
