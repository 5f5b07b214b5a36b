// End to end: links that another user put in place of the station's record
// files. The real station on the line simulator, as root (who could write
// any file a link names): the file behind each link stays as it was, and the
// failure is told like any record failure, naming the file.
#include "app/simstation.h"

#include <QFile>
#include <QRegularExpression>

#include <functional>
#include <ostream>
#include <unistd.h>

using namespace testsupport;

namespace {

struct PlantedLink {
    const char* name;
    const char* file; // in the working directory
    // What the station does then: a call is still answered ('S' or not), or
    // the start ends.
    enum class Then { CallWithS, CallWithoutS, StartEnds } then;
    const char* told; // in the box or the start's message
};

void PrintTo(const PlantedLink& p, std::ostream* os) {
    *os << p.name;
}

class PlantedLinks : public SimStationTest, public ::testing::WithParamInterface<PlantedLink> {};

TEST_P(PlantedLinks, TheFileBehindStaysAndTheFailureIsTold) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link owned by another account can only be made as root";
    const PlantedLink& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartSimulator({"serial=2002,password=SOUTH1,word=0x0000000A"}));
    Exchange("south", "Южная", 2002, "SOUTH1");
    ASSERT_TRUE(QDir(m_work.path()).mkpath("Отчеты"));
    // The file the link names: one only root may write.
    const QString target = m_simDir.path() + "/target";
    const QByteArray precious = "root's own file\n";
    ASSERT_TRUE(WriteFileBytes(target, precious));
    const QString link = m_work.path() + "/" + QString::fromUtf8(c.file);
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);

    ASSERT_NO_FATAL_FAILURE(StartStation());
    if (c.then == PlantedLink::Then::StartEnds) {
        ASSERT_TRUE(m_station.waitForFinished(20000));
        EXPECT_NE(m_station.exitCode(), 0);
        const QString said = m_stationErr.All().join('\n');
        EXPECT_TRUE(said.contains(c.told) && said.contains("nobody")) << said.toStdString();
    } else {
        ASSERT_NO_FATAL_FAILURE(UntilIdle());
        Sim("call 1 0x0000000B");
        ASSERT_FALSE(m_simOut.Next("^rx-frame P ", kPreparations).isEmpty());
        const bool withS = c.then == PlantedLink::Then::CallWithS;
        EXPECT_FALSE(m_simOut.Next(withS ? "^hangup S$" : "^hangup (?!S)", 60s).isEmpty());
        EXPECT_TRUE(UntilCounted(1, "Южная")) << StateLine().toStdString();
        const QStringList boxes =
            m_stationErr.All().filter(QRegularExpression("^ЛОРК Сигнализация: "));
        ASSERT_FALSE(boxes.isEmpty()) << m_stationErr.All().join('\n').toStdString();
        EXPECT_TRUE(boxes[0].contains(c.told) && boxes[0].contains("ссылка пользователя nobody"))
            << boxes[0].toStdString();
    }
    EXPECT_EQ(ReadFileBytes(target), precious);
}

INSTANTIATE_TEST_SUITE_P(
    Records, PlantedLinks,
    ::testing::Values(
        PlantedLink{"Snapshot", "south/Sensor.dat", PlantedLink::Then::CallWithoutS, "Sensor.dat"},
        PlantedLink{"ReportFile", "Отчеты/Alarm.rep", PlantedLink::Then::CallWithS, "Alarm.rep"},
        // The journal file of an earlier version: set aside, the database
        // keeps the message.
        PlantedLink{"Journal", "LORKMessages.jrn", PlantedLink::Then::CallWithS,
                    "LORKMessages.jrn"},
        // The database: refused, so the message cannot be kept and the unit
        // gets no 'S' (it calls again).
        PlantedLink{"Database", "LORKStation.db", PlantedLink::Then::CallWithoutS,
                    "LORKStation.db"},
        PlantedLink{"EventLog", "LORKAlarmLog.txt", PlantedLink::Then::StartEnds,
                    "LORKAlarmLog.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
