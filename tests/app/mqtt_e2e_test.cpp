// End to end with a real Mosquitto broker on a free loopback port, the real
// station and the line simulator: the events reach the broker in order and at
// least once across a broker that is down and a station that is killed, the
// units get their 'S' meanwhile, and the retained topics tell the station's
// state, its exchanges and, after a kill, its last will.
#include "app/simstation.h"
#include "support/mosquittobroker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSettings>

using namespace testsupport;

namespace {

constexpr const char* kName = "station-e2e";

class MqttTest : public SimStationTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimStationTest::SetUp());
        BrokerOptions options;
        options.persistence = true; // the receiver's session outlives a restart
        m_broker = std::make_unique<MosquittoBroker>(options);
        ASSERT_TRUE(m_broker->Start()) << m_broker->Failure().toStdString();
        QSettings s(m_home.SettingsPath(), QSettings::IniFormat);
        s.setValue("MQTT/Адрес", QStringLiteral("127.0.0.1:%1").arg(m_broker->Port()));
        s.setValue("MQTT/Имя", kName);
    }
    void TearDown() override {
        m_receiver.reset();
        SimStationTest::TearDown();
        m_broker.reset();
    }

    // A receiver of the events with a persistent session: what comes while
    // it is away waits for it at the broker.
    void StartReceiver() {
        m_receiver = std::make_unique<MqttSubscriber>(
            *m_broker, QStringLiteral("lork/%1/event").arg(kName), "receiver");
        ASSERT_TRUE(m_receiver->Start());
    }

    // The events received, their JSON objects in the order they came.
    QList<QJsonObject> Received() const {
        QList<QJsonObject> events;
        for (const QString& m : m_receiver->Messages())
            events << QJsonDocument::fromJson(m.section(u' ', 1).toUtf8()).object();
        return events;
    }
    QList<QJsonObject> Alarms() const {
        QList<QJsonObject> alarms;
        for (const QJsonObject& e : Received())
            if (e.value("event").toString() == "alarm")
                alarms << e;
        return alarms;
    }
    bool UntilAlarms(int count, std::chrono::milliseconds limit) {
        return WaitFor([&] { return Alarms().size() >= count; }, limit);
    }
    // One call of unit 1, answered with its 'S'.
    void CallWithS() {
        Sim("call 1");
        ASSERT_FALSE(m_simOut.Next("^hangup S$", kPreparations).isEmpty());
        ASSERT_TRUE(UntilWaiting(kPreparations)) << Captions().join(", ").toStdString();
    }

    std::unique_ptr<MosquittoBroker> m_broker;
    std::unique_ptr<MqttSubscriber> m_receiver;
    QDateTime m_startedAfter, m_calledBy;
};

TEST_F(MqttTest, AlarmsTakenWhileTheBrokerIsDownArriveInOrderOnceItIsBack) {
    ASSERT_NO_FATAL_FAILURE(StartReceiver());
    m_receiver->Stop();
    m_broker->Stop();
    ASSERT_NO_FATAL_FAILURE(StartSouth({"serial=2002,password=SOUTH1,word=0x00010003"}));
    for (int call = 1; call <= 5; ++call)
        ASSERT_NO_FATAL_FAILURE(CallWithS()) << "the 'S' does not wait for the broker";
    ASSERT_TRUE(UntilCounted(5, "Южная")) << StateLine().toStdString();
    EXPECT_TRUE(StateLine().contains("\tdest-mqtt=up,queued=") ||
                StateLine().contains("\tdest-mqtt=down,queued="))
        << StateLine().toStdString();
    const QDateTime before = QDateTime::currentDateTime();

    ASSERT_TRUE(m_broker->Start()) << m_broker->Failure().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartReceiver());
    ASSERT_TRUE(UntilAlarms(5, 90s)) << m_receiver->Messages().join("\n").toStdString();
    ASSERT_TRUE(WaitFor([&] { return StateLine().contains("\tdest-mqtt=up,queued=0"); }, 30s))
        << StateLine().toStdString();

    const QList<QJsonObject> alarms = Alarms();
    ASSERT_EQ(alarms.size(), 5) << "each once: " << m_receiver->Messages().join("\n").toStdString();
    QStringList ids;
    qint64 last = 0;
    for (const QJsonObject& alarm : alarms) {
        const QString id = alarm.value("id").toString();
        ids << id;
        ASSERT_TRUE(id.startsWith(QStringLiteral("%1:").arg(kName))) << id.toStdString();
        const qint64 number = id.section(u':', 1).toLongLong();
        EXPECT_GT(number, last) << "in the order they were taken";
        last = number;
        EXPECT_EQ(alarm.value("station").toString(), kName);
        EXPECT_EQ(alarm.value("serial").toString(), "2002");
        const QDateTime time = QDateTime::fromString(alarm.value("time").toString(), Qt::ISODate);
        EXPECT_TRUE(time.isValid() && time < before)
            << "with the time it was taken: " << alarm.value("time").toString().toStdString();
    }
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 5) << ids.join(' ').toStdString();
}

TEST_F(MqttTest, ABacklogOfAKilledStationArrivesAfterBothStartAgainEachUnderOneId) {
    ASSERT_NO_FATAL_FAILURE(StartReceiver());
    m_receiver->Stop();
    m_broker->Stop();
    ASSERT_NO_FATAL_FAILURE(StartSouth({"serial=2002,password=SOUTH1,word=0x00010003"}));
    for (int call = 1; call <= 3; ++call)
        ASSERT_NO_FATAL_FAILURE(CallWithS());
    ASSERT_TRUE(UntilCounted(3, "Южная")) << StateLine().toStdString();
    m_station.kill(); // SIGKILL with the backlog in the outbox
    ASSERT_TRUE(m_station.waitForFinished(10000));
    // A pseudo-terminal keeps the exclusive mode of a holder that was killed
    // for as long as its far end stays open: the line comes back as a new
    // simulator (an ordinary user could not open it again otherwise).
    StopProcess(m_sim);
    ASSERT_NO_FATAL_FAILURE(StartSimulator({"serial=2002,password=SOUTH1,word=0x00010003"}));

    ASSERT_TRUE(m_broker->Start()) << m_broker->Failure().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartReceiver());
    ASSERT_NO_FATAL_FAILURE(StartStation());
    ASSERT_TRUE(UntilAlarms(3, 90s)) << m_receiver->Messages().join("\n").toStdString();
    ASSERT_TRUE(WaitFor([&] { return StateLine().contains("\tdest-mqtt=up,queued=0"); }, 60s))
        << StateLine().toStdString();

    // A receiver that drops repeats by id sees each alarm once; no alarm
    // came under two ids (each has its own receipt time).
    QHash<QString, QString> receivedById;
    for (const QJsonObject& alarm : Alarms()) {
        const QString id = alarm.value("id").toString();
        const QString received = alarm.value("received").toString();
        EXPECT_TRUE(!receivedById.contains(id) || receivedById.value(id) == received);
        receivedById.insert(id, received);
    }
    EXPECT_EQ(receivedById.size(), 3) << m_receiver->Messages().join("\n").toStdString();
    QStringList kinds;
    for (const QJsonObject& e : Received())
        kinds << e.value("event").toString();
    EXPECT_GE(kinds.count("started"), 2) << "both runs' starts: " << kinds.join(' ').toStdString();
}

TEST_F(MqttTest, RetainedStatusAndExchangesAfterAReconnectAndTheLastWillAfterAKill) {
    Exchange("north", "Северная", 1002, "NORTH1");
    // Whole seconds: the times come without their milliseconds.
    m_startedAfter = QDateTime::currentDateTime().addMSecs(-1000);
    ASSERT_NO_FATAL_FAILURE(StartSouth({"serial=2002,password=SOUTH1,word=0x00010003"}));
    ASSERT_NO_FATAL_FAILURE(CallWithS());
    m_calledBy = QDateTime::currentDateTime();
    ASSERT_TRUE(UntilCounted(1, "Южная")) << StateLine().toStdString();

    // The broker restarted without the retained messages of before.
    m_broker->Kill();
    QFile::remove(m_broker->Folder() + "/mosquitto.db");
    ASSERT_TRUE(m_broker->Start()) << m_broker->Failure().toStdString();
    const QString base = QStringLiteral("lork/%1/").arg(kName);
    // What the broker keeps (a reader that comes after the station has
    // published; one that is there before sees live messages instead).
    const auto retained = [&](const QString& topic, int count) {
        QList<QJsonObject> objects;
        for (const QString& m : ReadRetained(*m_broker, base + topic, count, 3s))
            objects << QJsonDocument::fromJson(m.section(u' ', 1).toUtf8()).object();
        return objects;
    };
    QList<QJsonObject> status, exchanges;
    ASSERT_TRUE(WaitFor(
        [&] {
            status = retained("status", 1);
            exchanges = retained("exchange/+", 2);
            return status.size() == 1 && exchanges.size() == 2;
        },
        90s))
        << "the station republishes them once it is connected again";
    EXPECT_TRUE(status[0].value("online").toBool());
    EXPECT_EQ(status[0].value("messages").toInt(), 1);
    const QDateTime started =
        QDateTime::fromString(status[0].value("started").toString(), Qt::ISODate);
    EXPECT_TRUE(started.isValid() && started >= m_startedAfter &&
                started <= QDateTime::fromString(status[0].value("time").toString(), Qt::ISODate))
        << "when this run began: " << status[0].value("started").toString().toStdString();
    EXPECT_EQ(status[0].value("lines").toArray().size(), 1);
    EXPECT_EQ(status[0].value("lines").toArray()[0].toObject().value("port").toString(),
              LinkPath());
    QHash<int, QJsonObject> bySerial;
    for (const QJsonObject& e : exchanges)
        bySerial.insert(e.value("serial").toInt(), e);
    ASSERT_TRUE(bySerial.contains(2002) && bySerial.contains(1002));
    EXPECT_EQ(bySerial[2002].value("site").toString(), "Южная");
    EXPECT_EQ(bySerial[2002].value("sensor_word").toString(), "00010003");
    EXPECT_EQ(bySerial[2002].value("kept").toInt(), 1);
    EXPECT_EQ(bySerial[2002].value("sensors").toArray().size(), 16);
    const QString reported = bySerial[2002].value("reported").toString();
    EXPECT_TRUE(QDateTime::fromString(reported, Qt::ISODate).isValid() &&
                QDateTime::fromString(reported, Qt::ISODate) >= m_startedAfter &&
                QDateTime::fromString(reported, Qt::ISODate) <= m_calledBy)
        << "the call's time, with its offset: " << reported.toStdString();
    EXPECT_TRUE(reported.endsWith('Z') ||
                reported.contains(QRegularExpression("[+-]\\d\\d:\\d\\d$")))
        << reported.toStdString();
    EXPECT_EQ(bySerial[1002].value("sensor_word").toString(), "") << "no report yet";
    EXPECT_EQ(bySerial[1002].value("reported").toString(), "") << "no report yet";
    EXPECT_EQ(bySerial[1002].value("kept").toInt(), 0);

    m_station.kill();
    m_station.waitForFinished(10000);
    ASSERT_TRUE(WaitFor(
        [&] {
            const QList<QJsonObject> now = retained("status", 1);
            return now.size() == 1 && !now[0].value("online").toBool(true);
        },
        90s))
        << "the last will";
}

} // namespace
