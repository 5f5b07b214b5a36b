// End to end with a real snmptrapd on a free loopback port, the real station
// and the line simulator: alarms taken while the manager is away reach it
// once it is back, in order, each under its own id, and the units got their
// 'S' meanwhile.
#include "app/simstation.h"
#include "support/snmptrapd.h"

#include <QSet>
#include <QSettings>

using namespace testsupport;

namespace {

constexpr const char* kName = "station-snmp";

class SnmpTest : public SimStationTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimStationTest::SetUp());
        m_trapd = std::make_unique<SnmpTrapd>();
        ASSERT_TRUE(m_trapd->Start()) << m_trapd->Failure().toStdString();
        QSettings s(m_home.SettingsPath(), QSettings::IniFormat);
        s.setValue("MQTT/Имя", kName);
        s.setValue("SNMP/Адрес", m_trapd->Address());
        s.setValue("SNMP/Сообщество", "lork-test");
    }
    void TearDown() override {
        if (HasFailure() && m_trapd)
            std::fprintf(stderr, "snmptrapd:\n%s\n", m_trapd->Log().toUtf8().constData());
        SimStationTest::TearDown();
        m_trapd.reset();
    }

    static bool IsAlarm(const ReceivedTrap& t) { return t.notification == "lorkAlarmTaken"; }

    std::unique_ptr<SnmpTrapd> m_trapd;
};

TEST_F(SnmpTest, AlarmsTakenWhileTheManagerIsAwayArriveInOrderOnceItIsBack) {
    m_trapd->Stop();
    ASSERT_NO_FATAL_FAILURE(StartSouth({"serial=2002,password=SOUTH1,word=0x00010003"}));
    for (int call = 1; call <= 5; ++call) {
        Sim("call 1");
        ASSERT_FALSE(m_simOut.Next("^hangup S$", kPreparations).isEmpty())
            << "the 'S' does not wait for the manager";
        ASSERT_TRUE(UntilWaiting(kPreparations)) << Captions().join(", ").toStdString();
    }
    ASSERT_TRUE(UntilCounted(5, "Южная")) << StateLine().toStdString();
    EXPECT_TRUE(StateLine().contains("\tdest-snmp=")) << StateLine().toStdString();
    EXPECT_EQ(m_trapd->Traps().size(), 0);

    ASSERT_TRUE(m_trapd->Start()) << m_trapd->Failure().toStdString();
    ASSERT_TRUE(m_trapd->WaitForTraps(5, 150s, IsAlarm)) << StateLine().toStdString();
    ASSERT_TRUE(WaitFor([&] { return StateLine().contains("\tdest-snmp=up,queued=0"); }, 60s))
        << StateLine().toStdString();

    // In the order they were taken, each under its own id; an inform whose
    // response was lost may come twice, under the same id.
    QStringList ids;
    for (const ReceivedTrap& t : m_trapd->Traps()) {
        if (!IsAlarm(t))
            continue;
        const QString id = t.Value("lorkEventId");
        if (!ids.isEmpty() && ids.last() == id)
            continue;
        ids << id;
        EXPECT_EQ(t.Value("lorkStationName"), kName);
        EXPECT_EQ(t.Value("lorkExchangeSerial"), "2002");
        EXPECT_EQ(t.Value("lorkSeverity"), "critical(3)");
        EXPECT_EQ(t.Value("lorkSensorsNow"), "C0 00 sensor1(0) sensor2(1) ")
            << t.line.toStdString();
    }
    ASSERT_EQ(ids.size(), 5) << ids.join(' ').toStdString();
    qint64 last = 0;
    for (const QString& id : ids) {
        ASSERT_TRUE(id.startsWith(QStringLiteral("%1:").arg(kName))) << id.toStdString();
        const qint64 number = id.section(u':', 1).toLongLong();
        EXPECT_GT(number, last) << "in the order they were taken: " << ids.join(' ').toStdString();
        last = number;
    }
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 5) << ids.join(' ').toStdString();
}

} // namespace
