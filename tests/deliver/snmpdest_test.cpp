// The SNMP destination against a real snmptrapd on a free loopback port with
// the station's MIB loaded: every kind of event arrives as its notification
// with its objects decoded by name, the manager's response confirms it, and
// what the manager does not take (a wrong community, a wrong key, a manager
// that is away) fails and is not confirmed. The managers' names from the
// settings.
#include "deliver/snmpdest.h"
#include "support/snmptrapd.h"
#include "support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <memory>

using namespace alarms;
using namespace deliver;
using namespace std::chrono_literals;
using namespace testsupport;

namespace {

constexpr const char* kStation = "станция-север";

// Only the sensors at index 0 and 2 get names of their own here; the rest keep the defaults. Index
// 0 is shown as sensor 1 and index 2 as sensor 3, and this gives the texts "1 Дверь" and "3 Пожар"
// expected below.
config::TPasport North() {
    config::TPasport p;
    p.Site = QStringLiteral("АТС Северная");
    p.Folder = QStringLiteral("north");
    p.Serial = 1002;
    p.SensorNames = config::DefaultSensorNames();
    p.SensorNames[0] = QStringLiteral("Дверь");
    p.SensorNames[2] = QStringLiteral("Пожар");
    return p;
}

// The event as the desk publishes it: its id, station and seq given.
OutboxEntry Entry(Event e, qint64 seq) {
    // The event is taken by value, so the caller's copy stays unnumbered. All the fields are set
    // before Json() is called, since the payload keeps what the event held at that moment. Seq 3
    // gives the id "станция-север:3".
    e.seq = quint64(seq);
    e.id = QStringLiteral("%1:%2").arg(QString::fromUtf8(kStation)).arg(seq);
    e.station = QString::fromUtf8(kStation);
    OutboxEntry entry;
    entry.seq = seq;
    entry.id = e.id;
    entry.payload = e.Json();
    return entry;
}

// What came of the entries handed: the confirmed seqs and the failed ones.
struct Outcome {
    QList<qint64> confirmed, failed;
    // One text for each seq in `failed`, at the same index.
    QStringList why;
};

// A test calls StartTrapd first, then MakeDestination, which needs the trapd's address, and then
// SendAndWait. The first two use ASSERT, which only leaves the helper itself, so tests wrap them
// in ASSERT_NO_FATAL_FAILURE to stop as well.
class SnmpDestTest : public ::testing::Test {
  protected:
    void StartTrapd(TrapdOptions options = {}) {
        m_trapd = std::make_unique<SnmpTrapd>(std::move(options));
        ASSERT_TRUE(m_trapd->Start()) << m_trapd->Failure().toStdString();
    }
    // A destination for the trapd's port; waits until it is ready.
    void MakeDestination(config::SnmpSettings snmp,
                         SnmpDestination::Options options = {0ms, 200ms}) {
        // Whatever address the caller set is replaced, and this has to come before ManagersOf,
        // which reads it. The trapd's address names one manager, so managers[0] below is the whole
        // list.
        snmp.Address = m_trapd->Address();
        const SnmpManagers managers = ManagersOf(snmp);
        ASSERT_EQ(managers.managers.size(), 1u) << managers.fault.toStdString();
        m_dest = std::make_unique<SnmpDestination>(snmp, managers.managers[0],
                                                   QString::fromUtf8(kStation), options);
        // Connected before anything is sent, so that no answer is missed. The connections go with
        // the destination: after m_dest.reset() the old one reports nothing more into m_outcome.
        QObject::connect(m_dest.get(), &Destination::Confirmed,
                         [this](qint64 seq) { m_outcome.confirmed << seq; });
        QObject::connect(m_dest.get(), &Destination::Failed,
                         [this](qint64 seq, const text::Reason& w) {
                             m_outcome.failed << seq;
                             m_outcome.why << w.LogText();
                         });
        // Being ready says nothing of the manager's consent: the tests with a wrong community or
        // key have to get past this wait too, and fail only when they send.
        ASSERT_TRUE(WaitFor([&] { return m_dest->Ready(); }, 30s))
            << m_dest->Trouble().toStdString();
    }
    // Hands `entry` and waits for its answer: true when it was confirmed.
    bool SendAndWait(const OutboxEntry& entry) {
        // Cleared because a seq may be handed twice. When seq 2 is sent again after a failure, the
        // old entry in `failed` would otherwise end the wait at once and the new answer would be
        // missed.
        m_outcome = {};
        m_dest->Send(entry);
        // The result of the wait is not used: after 60 s without an answer seq is in neither list
        // and the method returns false. False therefore means failed or unanswered, and tests that
        // care look into m_outcome.failed as well.
        WaitFor(
            [&] {
                return m_outcome.confirmed.contains(entry.seq) ||
                       m_outcome.failed.contains(entry.seq);
            },
            60s);
        return m_outcome.confirmed.contains(entry.seq);
    }
    // The address is left out, since MakeDestination fills it in. The default community is the one
    // the first test expects in the trap's security text.
    config::SnmpSettings V2c(const QString& community = QStringLiteral("lork-test")) {
        config::SnmpSettings s;
        s.Community = community;
        return s;
    }

    // Declared before m_dest and so destroyed after it: the manager outlives the destination that
    // sends to it.
    std::unique_ptr<SnmpTrapd> m_trapd;
    std::unique_ptr<SnmpDestination> m_dest;
    Outcome m_outcome;
};

struct KindCase {
    const char* notification;
    // Its time is not used as built; the test puts `time` into a copy before sending.
    Event event;
    const char* severity;
    // Objects beyond those of every notification, with the value snmptrapd
    // shows (its type left out).
    QList<std::pair<const char*, QString>> objects;
    // When it happened, as the manager reads lorkEventTime.
    QDateTime time = QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7), QTimeZone(3 * 3600));
    // Has to be changed together with `time`. The fields come without leading zeros and with
    // tenths of a second, so 09:05:07 reads 9:5:7.0. The offset is split into hours and minutes:
    // -(4 * 3600 + 30 * 60) s reads -4:30.
    const char* timeText = "2026-12-15,9:5:7.0,+3:0";
};

// All events are sent first and the traps compared afterwards by index. This works because each
// send waits for its confirmation before the next, so the traps come in the order of the cases.
TEST_F(SnmpDestTest, EveryKindArrivesAsItsNotificationWithItsObjects) {
    ASSERT_NO_FATAL_FAILURE(StartTrapd());
    ASSERT_NO_FATAL_FAILURE(MakeDestination(V2c()));
    // Sensors 1 and 3 in alarm now, 1 in "Макс" alarm, 3 changed.
    const Event alarm = AlarmEvent(North(), 0x00010005u, 0x0004u, false, "9:05 5.3.07", 2);
    // In the alarm's first mask the low half 0x0005 has bits 0 and 2, the sensors now in alarm,
    // and the high half 0x0001 has bit 0, the "Макс" one. SNMP BITS count from the top bit of the
    // first octet, so 0x0005 is shown as A0 00, 0x0001 as 80 00 and the changed mask 0x0004 as 20
    // 00. Cases that leave out the last members take the default time and its text.
    const QList<KindCase> cases = {
        {"lorkAlarmTaken",
         alarm,
         "critical(3)",
         {{"lorkExchangeName", "АТС Северная"},
          {"lorkExchangeSerial", "1002"},
          {"lorkExchangeFolder", "north"},
          {"lorkLine", "2"},
          {"lorkReceived", "9:05 5.3.07"},
          {"lorkSensorsNow", "A0 00 sensor1(0) sensor3(2) "},
          {"lorkSensorsMax", "80 00 sensor1(0) "},
          {"lorkSensorsChanged", "20 00 sensor3(2) "},
          {"lorkSensorsNowText", "1 Дверь; 3 Пожар"},
          {"lorkSensorsMaxText", "1 Дверь"},
          {"lorkSensorsChangedText", "3 Пожар"},
          {"lorkFirstReport", "false(2)"}}},
        {"lorkAlarmTaken",
         AlarmEvent(North(), 0, 0, true, "9:06 5.3.07", 1),
         "cleared(1)",
         {{"lorkSensorsNowText", ""}, {"lorkFirstReport", "true(1)"}},
         QDateTime(QDate(2027, 1, 3), QTime(23, 59, 59, 0), QTimeZone(-(4 * 3600 + 30 * 60))),
         "2027-1-3,23:59:59.0,-4:30"},
        {"lorkMessageDeleted",
         DeletedEvent("АТС Северная", 1002, "9:05 5.3.07", 3),
         "indeterminate(2)",
         {{"lorkExchangeName", "АТС Северная"}, {"lorkCount", "3"}}},
        {"lorkCallRefused",
         RefusedEvent(RefuseReason::WrongPassword, 1002, 3),
         "warning(6)",
         {{"lorkReason", "wrongPassword(2)"}, {"lorkExchangeSerial", "1002"}, {"lorkLine", "3"}}},
        {"lorkCallRefused",
         RefusedEvent(RefuseReason::BadFrames, std::nullopt, 1),
         "warning(6)",
         {{"lorkReason", "badFrames(3)"}, {"lorkExchangeSerial", "0"}}},
        {"lorkCallAbandoned",
         AbandonedEvent(1, AbandonReason::NoConnection),
         "warning(6)",
         {{"lorkDetail", "нет соединения"}}},
        {"lorkLineLost",
         LineEvent(LineChange::LineLost, "/dev/ttyUSB0", 1),
         "warning(6)",
         {{"lorkPort", "/dev/ttyUSB0"}, {"lorkLine", "1"}}},
        {"lorkLineBack",
         LineEvent(LineChange::LineBack, "/dev/ttyUSB0", 1),
         "cleared(1)",
         {{"lorkPort", "/dev/ttyUSB0"}}},
        {"lorkModemSilent",
         LineEvent(LineChange::ModemSilent, "/dev/ttyS0", 2),
         "warning(6)",
         {{"lorkLine", "2"}}},
        {"lorkModemBack", LineEvent(LineChange::ModemBack, "/dev/ttyS0", 2), "cleared(1)", {}},
        {"lorkRecordFailed",
         RecordEvent(RecordChange::Failed, "Отчеты/north.txt: нет места"),
         "indeterminate(2)",
         {{"lorkDetail", "Отчеты/north.txt: нет места"}}},
        {"lorkRecordWritten",
         RecordEvent(RecordChange::Written, "Отчеты/north.txt"),
         "indeterminate(2)",
         {{"lorkDetail", "Отчеты/north.txt"}}},
        {"lorkStationStarted",
         StationEvent(StationChange::Started, "/srv/lork"),
         "indeterminate(2)",
         {{"lorkDetail", "/srv/lork"}}},
        {"lorkStationEnded",
         StationEvent(StationChange::Ended, "/srv/lork"),
         "indeterminate(2)",
         {}},
        {"lorkReminder",
         ReminderEvent("АТС Северная", 1002, "9:05 5.3.07", 30),
         "indeterminate(2)",
         {{"lorkCount", "30"}, {"lorkExchangeSerial", "1002"}}},
        {"lorkDestinationDown",
         DestinationEvent(true, "mqtt", 12, "нет соединения"),
         "indeterminate(2)",
         {{"lorkDestination", "mqtt"}, {"lorkCount", "12"}, {"lorkDetail", "нет соединения"}}},
        {"lorkDestinationBack",
         DestinationEvent(false, "mqtt", 0),
         "indeterminate(2)",
         {{"lorkDestination", "mqtt"}, {"lorkCount", "0"}}},
        {"lorkEventsDropped",
         DroppedEvent(7, "command"),
         "indeterminate(2)",
         {{"lorkDestination", "command"}, {"lorkCount", "7"}}},
        {"lorkTest", TestEvent(), "indeterminate(2)", {}},
    };
    qint64 seq = 0;
    // A copy, since the list is const and the event's time is set here. The comparison below reads
    // the text from the untouched case, so an event's text must not depend on its time.
    for (KindCase c : cases) {
        c.event.time = c.time;
        // One event not confirmed ends the test, as a gap would shift the traps against the cases
        // below.
        ASSERT_TRUE(SendAndWait(Entry(c.event, ++seq)))
            << c.notification << ": " << m_outcome.why.join("; ").toStdString();
    }
    ASSERT_TRUE(m_trapd->WaitForTraps(int(cases.size()), 30s)) << m_trapd->Log().toStdString();

    const QList<ReceivedTrap> traps = m_trapd->Traps();
    // The exact number, so that an event arriving twice is noticed too. It also has to hold before
    // traps[i] is read.
    ASSERT_EQ(traps.size(), cases.size()) << m_trapd->Log().toStdString();
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const KindCase& c = cases[i];
        const ReceivedTrap& t = traps[i];
        SCOPED_TRACE(t.line.toStdString());
        EXPECT_EQ(t.notification, c.notification);
        // An INFORM is the kind of notification a manager responds to; a plain trap would leave
        // nothing to confirm an event by.
        EXPECT_EQ(t.security, "INFORM, SNMP v2c, community lork-test");
        EXPECT_EQ(t.Value("lorkStationName"), kStation);
        // Seq was raised before each use, so the case at index 0 went out as seq 1.
        EXPECT_EQ(t.Value("lorkEventId"), QStringLiteral("%1:%2").arg(kStation).arg(i + 1));
        EXPECT_EQ(t.Value("lorkSeverity"), c.severity);
        EXPECT_EQ(t.Value("lorkEventText"), c.event.Field("text"));
        EXPECT_EQ(t.Value("lorkEventTime"), c.timeText);
        // Only the objects listed are compared; others in the trap do not fail the case.
        for (const auto& [object, value] : c.objects)
            EXPECT_EQ(t.Value(object), value) << object;
    }
}

TEST_F(SnmpDestTest, TheHeartbeatArrivesOutsideTheOutbox) {
    ASSERT_NO_FATAL_FAILURE(StartTrapd());
    // The first option is 200 ms here instead of the helper's 0 ms. The tests that count their
    // traps exactly rely on no heartbeat coming between.
    ASSERT_NO_FATAL_FAILURE(MakeDestination(V2c(), {200ms, 200ms}));
    // Two are awaited to show that the heartbeat repeats. Nothing is sent by the test, so the
    // first trap can be taken as a heartbeat below.
    ASSERT_TRUE(m_trapd->WaitForTraps(2, 30s, [](const ReceivedTrap& t) {
        return t.notification == "lorkHeartbeat";
    })) << m_trapd->Log().toStdString();
    const ReceivedTrap beat = m_trapd->Traps().first();
    EXPECT_EQ(beat.Value("lorkStationName"), kStation);
    EXPECT_FALSE(beat.objects.contains("lorkEventId")) << "not an event";
    // A heartbeat has no outbox entry, so there is no seq to report as confirmed or failed.
    EXPECT_TRUE(m_outcome.confirmed.isEmpty() && m_outcome.failed.isEmpty());
}

TEST_F(SnmpDestTest, SnmpV3AuthPrivArrivesAndAWrongKeyIsNotConfirmed) {
    TrapdOptions options;
    options.user = "lork";
    options.authKey = "auth-key-of-lork";
    options.privKey = "priv-key-of-lork";
    ASSERT_NO_FATAL_FAILURE(StartTrapd(options));
    config::SnmpSettings v3;
    v3.User = "lork";
    v3.AuthProtocol = "SHA";
    v3.AuthKey = options.authKey;
    v3.PrivProtocol = "AES";
    v3.PrivKey = options.privKey;
    ASSERT_NO_FATAL_FAILURE(MakeDestination(v3));
    ASSERT_TRUE(SendAndWait(Entry(TestEvent(), 1))) << m_outcome.why.join("; ").toStdString();
    ASSERT_TRUE(m_trapd->WaitForTraps(1, 30s)) << m_trapd->Log().toStdString();
    EXPECT_TRUE(m_trapd->Traps()[0].security.startsWith("INFORM, SNMP v3, user lork"))
        << m_trapd->Traps()[0].line.toStdString();
    EXPECT_EQ(m_trapd->Traps()[0].notification, "lorkTest");

    // The privacy key wrong: the manager cannot read it and answers nothing
    // the library takes as a response.
    v3.PrivKey = "not-the-priv-key";
    // Without the reset the old destination would still exist while the new one is built and
    // waited for, as make_unique runs before the assignment drops it.
    m_dest.reset();
    ASSERT_NO_FATAL_FAILURE(MakeDestination(v3));
    EXPECT_FALSE(SendAndWait(Entry(TestEvent(), 2)));
    EXPECT_FALSE(m_outcome.confirmed.contains(2));
    EXPECT_TRUE(m_outcome.failed.contains(2));
    // The right privacy key is put back so that the authentication key alone is wrong this time.
    v3.PrivKey = options.privKey;
    v3.AuthKey = "not-the-auth-key";
    m_dest.reset();
    ASSERT_NO_FATAL_FAILURE(MakeDestination(v3));
    EXPECT_FALSE(SendAndWait(Entry(TestEvent(), 3)));
    EXPECT_TRUE(m_outcome.failed.contains(3)) << m_outcome.why.join("; ").toStdString();
    // The same trapd ran throughout, so its one trap is the first event; neither wrong key got
    // anything through.
    EXPECT_EQ(m_trapd->Traps().size(), 1) << m_trapd->Log().toStdString();
}

TEST_F(SnmpDestTest, AWrongCommunityOrAManagerAwayFailsAndIsNotConfirmed) {
    ASSERT_NO_FATAL_FAILURE(StartTrapd());
    ASSERT_NO_FATAL_FAILURE(MakeDestination(V2c("not-the-community")));
    EXPECT_FALSE(SendAndWait(Entry(TestEvent(), 1)));
    EXPECT_TRUE(m_outcome.failed.contains(1));
    // value(0) gives an empty string when no reason came, so the check fails instead of reading
    // past the end.
    EXPECT_TRUE(m_outcome.why.value(0).contains(m_trapd->Address()))
        << m_outcome.why.join("; ").toStdString();

    // The right community, the manager stopped: no response; started again,
    // the same entry handed again is confirmed.
    m_dest.reset();
    ASSERT_NO_FATAL_FAILURE(MakeDestination(V2c()));
    // Stopped only after MakeDestination, whose wait for readiness is meant to happen with the
    // manager up.
    m_trapd->Stop();
    EXPECT_FALSE(SendAndWait(Entry(TestEvent(), 2)));
    ASSERT_TRUE(m_trapd->Start()) << m_trapd->Failure().toStdString();
    // The failed send may have left the destination not ready, and the entry is handed again only
    // once it is.
    ASSERT_TRUE(WaitFor([&] { return m_dest->Ready(); }, 30s));
    EXPECT_TRUE(SendAndWait(Entry(TestEvent(), 2))) << m_outcome.why.join("; ").toStdString();
    ASSERT_TRUE(m_trapd->WaitForTraps(1, 30s));
    EXPECT_EQ(m_trapd->Traps().size(), 1) << m_trapd->Log().toStdString();
    EXPECT_EQ(m_trapd->Traps()[0].Value("lorkEventId"), QStringLiteral("%1:2").arg(kStation));
}

TEST(SnmpManagersTest, EachManagerIsADestinationOfItsOwn) {
    struct Case {
        const char* address;
        QStringList names;
        QList<quint16> ports;
        bool fault;
    };
    // A single manager is plain "snmp"; with several, each name carries its host, and its port
    // unless that is 162, so "[::1]:162" becomes "snmp-::1". "nms1 nms1:162" is one manager twice
    // once the default port is filled in, and 99999 does not fit a 16-bit port. Either fault
    // leaves the whole list empty, the good entry included.
    const QList<Case> cases = {
        {"nms.example.org", {"snmp"}, {162}, false},
        {"10.0.0.5:1162", {"snmp"}, {1162}, false},
        {"nms1.example.org  nms2.example.org:1162 [::1]:162",
         {"snmp-nms1.example.org", "snmp-nms2.example.org:1162", "snmp-::1"},
         {162, 1162, 162},
         false},
        {"nms1 nms1:162", {}, {}, true},
        {"nms1 nms2:99999", {}, {}, true},
    };
    for (const Case& c : cases) {
        config::SnmpSettings s;
        s.Address = c.address;
        const SnmpManagers m = ManagersOf(s);
        QStringList names;
        QList<quint16> ports;
        for (const SnmpManager& manager : m.managers) {
            names << manager.name;
            ports << manager.port;
        }
        EXPECT_EQ(names, c.names) << c.address;
        EXPECT_EQ(ports, c.ports) << c.address;
        EXPECT_EQ(!m.fault.isEmpty(), c.fault) << c.address;
    }
}

// A program of net-snmp or libsmi on the MIB folder, with no configuration
// or state of the system's or the user's: {its exit code, stdout, stderr}.
struct ToolRun {
    // Stays -1 when the tool did not start or did not end in time.
    int code = -1;
    QString out, err;
};
ToolRun RunOnMibs(const QString& program, const QStringList& args) {
    // A persistent folder of its own that the tool need not make (it would
    // say so on stderr).
    QTemporaryDir state;
    QDir(state.path()).mkpath("cert_indexes");
    QProcess p;
    // The system's environment is the base, so that the program is still found by PATH; only the
    // variables below are replaced. MIBDIRS is read by net-snmp and SMIPATH by libsmi, so one
    // function serves both tools.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SNMPCONFPATH", state.path());
    env.insert("SNMP_PERSISTENT_DIR", state.path());
    env.insert("MIBDIRS", MibFolder());
    env.insert("SMIPATH", MibFolder());
    p.setProcessEnvironment(env);
    p.start(program, args);
    ToolRun run;
    // Also false when the program could not be started. Both texts are empty then, so an empty
    // `err` alone does not show a good run; callers check the code or the output too.
    if (!p.waitForFinished(60000))
        return run;
    run.code = p.exitCode();
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

TEST(SnmpMibTest, TheMibLoadsWithoutAWordOnStderrAndHasTheNumbersTheStationSends) {
    const ToolRun tree =
        RunOnMibs("snmptranslate", {"-M", MibFolder(), "-m", "LORK-ALARM-MIB", "-Tp"});
    EXPECT_EQ(tree.code, 0);
    EXPECT_EQ(tree.err, "") << "every error and warning of net-snmp's parser";
    EXPECT_TRUE(tree.out.contains("lorkHeartbeat(18)")) << tree.out.toStdString();

    // The prefix is the enterprises arc; MibRoot() gives the numbers below it that the station
    // sends, so the MIB's text and the code are compared here.
    QString root = ".1.3.6.1.4.1";
    for (const unsigned long arc : MibRoot())
        root += QStringLiteral(".%1").arg(arc);
    const ToolRun oid = RunOnMibs("snmptranslate", {"-M", MibFolder(), "-m", "LORK-ALARM-MIB",
                                                    "-On", "LORK-ALARM-MIB::lorkAlarmTaken",
                                                    "LORK-ALARM-MIB::lorkSensorsNowText"});
    EXPECT_EQ(oid.err, "");
    // One line for each name, in the order asked: the notification lies under .0 and the object
    // under .1 of the root.
    EXPECT_EQ(oid.out.split('\n', Qt::SkipEmptyParts),
              QStringList({root + ".0.1", root + ".1.14"}));
}

TEST(SnmpMibTest, SmilintFindsNothingAtLevelThree) {
    // Checked beforehand, as RunOnMibs would give code -1 for a missing program and the test would
    // fail instead of being skipped.
    if (QStandardPaths::findExecutable("smilint").isEmpty())
        GTEST_SKIP() << "smilint (Debian smitools) is not installed";
    // libsmi reads the three IETF modules from the same folder.
    const ToolRun lint = RunOnMibs("smilint", {"-l", "3", MibFolder() + "/LORK-ALARM-MIB.txt"});
    EXPECT_EQ(lint.code, 0);
    // Joined, so that a finding on either stream fails the test and is shown.
    EXPECT_EQ(lint.out + lint.err, "");
}

} // namespace
