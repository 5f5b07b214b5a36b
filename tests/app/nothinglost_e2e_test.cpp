// End to end: no alarm vanishes or waits on the operator. The real station
// on the line simulator: an error box left open does not stop the line, and
// the messages not yet deleted come back after the station is killed.
#include "alarms/stationdb.h"
#include "app/simstation.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

using namespace testsupport;

namespace {

const QString kSouthUnit = "serial=2002,password=SOUTH1,word=0x0000000A";
const QString kNorthUnit = "serial=1001,password=SOUTH1,word=0x00000003";

class NothingLostTest : public SimStationTest {
  protected:
    // The unit's call from the first ring to its hang-up, `reply` the last
    // command it heard ('S' taken, or none when the station withheld it).
    void Call(int unit, const QString& word, const char* hangup = "^hangup S$") {
        Sim(QStringLiteral("call %1 %2").arg(unit).arg(word).toUtf8());
        ASSERT_FALSE(m_simOut.Next("^rx-command ATA$", kPreparations).isEmpty()) << "answered";
        ASSERT_FALSE(m_simOut.Next("^rx-frame P ", 15s).isEmpty()) << "its 'P' went out";
        ASSERT_FALSE(m_simOut.Next(hangup, 60s).isEmpty()) << hangup;
    }
    // The kept messages as the station's database holds them (read as
    // another program would, while the station runs or after its end).
    QList<alarms::StoredMessage> Kept() const {
        alarms::StationDb db;
        db.Open(QDir(m_work.path()));
        return db.Messages();
    }
};

// A snapshot that cannot be written opens the error box, and nobody presses
// OK. The line goes on all the same: the next unit is answered and its
// message shown; once the disk takes records again, a call gets its 'S'.
TEST_F(NothingLostTest, AnErrorBoxLeftOpenDoesNotStopTheLine) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator({kSouthUnit, kNorthUnit}));
    Exchange("south", "Южная", 2002, "SOUTH1");
    Exchange("north", "Северная", 1001, "SOUTH1");
    // A folder where the snapshot belongs: neither read nor replaced,
    // whoever runs the station.
    ASSERT_TRUE(QDir(m_work.path()).mkpath("south/Sensor.dat/x"));
    // Boxes wait for OK: on the offscreen display nobody can press it.
    m_env.remove("LORK_UNATTENDED");
    ASSERT_NO_FATAL_FAILURE(StartStation());
    ASSERT_NO_FATAL_FAILURE(UntilIdle());

    ASSERT_NO_FATAL_FAILURE(Call(1, "0x0000000A", "^hangup (?!S)"));
    ASSERT_TRUE(
        m_stationErr.Next("^ЛОРК Сигнализация: Ошибка ввода-вывода: не удалось записать ", 10s)
            .contains("Sensor.dat"))
        << "the box opened";
    EXPECT_TRUE(UntilCounted(1, "Южная")) << StateLine().toStdString();
    EXPECT_FALSE(EventLog().contains("Команда Центра: S")) << "no 'S' without the records";

    // The box is still open: another unit's call is answered and taken.
    ASSERT_TRUE(UntilWaiting(20s)) << Captions().join(", ").toStdString();
    ASSERT_NO_FATAL_FAILURE(Call(2, "0x00000003"));
    EXPECT_TRUE(UntilCounted(2, "Северная")) << StateLine().toStdString();

    // Room again, the box still open: the south unit's next call gets its 'S'.
    ASSERT_TRUE(QDir(m_work.path() + "/south/Sensor.dat").removeRecursively());
    ASSERT_TRUE(UntilWaiting(20s)) << Captions().join(", ").toStdString();
    ASSERT_NO_FATAL_FAILURE(Call(1, "0x0000000B"));
    EXPECT_TRUE(UntilCounted(3, "Южная")) << StateLine().toStdString();
    EXPECT_EQ(ReadFileBytes(m_work.path() + "/south/Sensor.dat").left(4),
              QByteArray("\x0B\x00\x00\x00", 4));
    // One box for the one run of failures.
    EXPECT_EQ(m_stationErr.All().filter(QRegularExpression("^ЛОРК Сигнализация: ")).size(), 1)
        << m_stationErr.All().join("\n").toStdString();
}

// Three alarms taken and acknowledged, none deleted; the station is killed
// (as by a crash or a power cut) and started again: the three are back, with
// their exchanges, times, sensor words and change marks, and the window is
// open. The killed run's event log is kept in the archive.
TEST_F(NothingLostTest, KeptMessagesSurviveAKill) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator({kSouthUnit, kNorthUnit}));
    Exchange("south", "Южная", 2002, "SOUTH1");
    Exchange("north", "Северная", 1001, "SOUTH1");
    ASSERT_NO_FATAL_FAILURE(StartStation());
    ASSERT_NO_FATAL_FAILURE(UntilIdle());
    ASSERT_NO_FATAL_FAILURE(Call(1, "0x00000001"));
    ASSERT_TRUE(UntilWaiting(20s));
    ASSERT_NO_FATAL_FAILURE(Call(1, "0x00000003"));
    ASSERT_TRUE(UntilWaiting(20s));
    ASSERT_NO_FATAL_FAILURE(Call(2, "0x00010000"));
    ASSERT_TRUE(UntilCounted(3, "Северная")) << StateLine().toStdString();
    const QList<alarms::StoredMessage> before = Kept();
    ASSERT_EQ(before.size(), 3);
    const QString killedLog = EventLog();

    m_station.kill();
    ASSERT_TRUE(m_station.waitForFinished(10000));
    // A pseudo-terminal keeps the exclusive mode of a holder that was killed
    // for as long as its far end stays open (a serial device is released
    // whole at its last close): the line comes back as a new simulator.
    StopProcess(m_sim);
    ASSERT_NO_FATAL_FAILURE(StartSimulator({kSouthUnit, kNorthUnit}));
    ASSERT_NO_FATAL_FAILURE(StartStation());
    ASSERT_TRUE(WaitFor([&] { return StateLine().contains("\tmessages=3\t"); }, 20s))
        << StateLine().toStdString();
    EXPECT_TRUE(StateLine().endsWith("\tmessages=3\treceived=3\tshown=Северная"))
        << StateLine().toStdString();
    EXPECT_TRUE(StateLine().contains("\twindow=shown\t")) << StateLine().toStdString();

    const QList<alarms::StoredMessage> after = Kept();
    EXPECT_EQ(after, before);
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0].serial, 2002);
    EXPECT_EQ(after[0].word, 0x1u);
    EXPECT_EQ(after[1].site, "Южная");
    EXPECT_EQ(after[1].since, after[0].received);
    EXPECT_EQ(after[1].change, 0x2u) << "sensor 2 changed";
    EXPECT_EQ(after[2].serial, 1001);
    EXPECT_EQ(after[2].word, 0x00010000u);
    EXPECT_TRUE(EventLog().contains("Восстановлено сообщений: 3")) << EventLog().toStdString();

    // The killed run's log, whole, in the archive.
    QStringList archived;
    QDirIterator it(m_work.path() + "/Архив", {"LORKAlarmLog-*.txt"}, QDir::Files);
    while (it.hasNext())
        archived << it.next();
    ASSERT_EQ(archived.size(), 1);
    EXPECT_EQ(text::FromCp1251(ReadFileBytes(archived[0])), killedLog);
}

} // namespace
