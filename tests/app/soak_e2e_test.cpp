// Soak: the real station on the line simulator for a while, a call every few
// seconds, each clean or with a fault drawn from a seeded sequence. Every
// status frame the unit saw accepted (it went out whole with a good CRC and
// the 'S' came back) is in the history, the report file and the event log,
// in order, and nothing else is; the station's memory does not grow beyond
// what the kept messages take.
//
//   LORK_SOAK_SECONDS   how long calls are placed (50)
//   LORK_SOAK_INTERVAL  seconds from one call to the next, at the least (3);
//                       a call is placed only once the one before has ended
//   LORK_SOAK_SEED      the seed of the sequence (1)
#include "app/simstation.h"

#include <QElapsedTimer>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

using namespace testsupport;

namespace {

// The station's resident memory in KiB (VmRSS), 0 when unknown.
qint64 ResidentKiB(qint64 pid) {
    const QString status =
        QString::fromLatin1(ReadFileBytes(QStringLiteral("/proc/%1/status").arg(pid)));
    const QRegularExpressionMatch m = QRegularExpression("VmRSS:\\s*(\\d+) kB").match(status);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

struct Unit {
    const char* sim;
    const char* folder;
    const char* site;
    int serial;
    const char* password;
};
const Unit kUnits[] = {
    {"serial=2002,password=SOUTH1", "south", "Южная", 2002, "SOUTH1"},
    {"serial=3003,password=WEST22", "west", "Западная", 3003, "WEST22"},
};

// The faults of the faulty calls; every other call is clean.
const char* const kFaults[] = {"bad-crc", "error-reply", "noise", "silence", "unknown-serial"};

// A frame the unit saw accepted: from which exchange, with which word.
struct Accepted {
    QString site;
    QString word; // eight hexadecimal digits in capitals
    bool operator==(const Accepted&) const = default;
};

using SoakTest = SimStationTest;

TEST_F(SoakTest, EveryAcceptedFrameIsKeptOnceAndMemoryStaysFlat) {
    const int seconds = EnvNumber("LORK_SOAK_SECONDS", 50);
    const int interval = EnvNumber("LORK_SOAK_INTERVAL", 3);
    const int seed = EnvNumber("LORK_SOAK_SEED", 1);
    QStringList units;
    for (const Unit& u : kUnits) {
        units << QString::fromUtf8(u.sim);
        Exchange(u.folder, u.site, u.serial, u.password);
    }
    // A unit keeps ringing while the station is busy with the call before
    // (a failed link holds it up to its 30 s watchdog), and hangs up 3 s
    // after the centre fell silent.
    ASSERT_NO_FATAL_FAILURE(StartSimulator(units, {"--ring-count", "60", "--silence-timeout",
                                                   "3000", "--seed", QString::number(seed)}));
    ASSERT_NO_FATAL_FAILURE(StartStation());
    ASSERT_NO_FATAL_FAILURE(UntilIdle());
    const qint64 pid = m_station.processId();
    const qint64 startKiB = ResidentKiB(pid);

    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    std::vector<const char*> deck;
    int placedCalls = 0;
    QMap<QString, int> placed; // by fault, "clean" for none
    qint64 warmKiB = 0;
    int keptAtWarm = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000LL) {
        const qint64 callStart = clock.elapsed();
        // Clean and faulty calls take turns, clean first; the faults come as
        // a shuffled deck, so that each comes once in every ten calls.
        QString fault;
        if (placedCalls++ % 2 == 1) {
            if (deck.empty()) {
                deck.assign(std::begin(kFaults), std::end(kFaults));
                std::shuffle(deck.begin(), deck.end(), random);
            }
            fault = QString::fromLatin1(deck.back());
            deck.pop_back();
        }
        const int unit = 1 + static_cast<int>(random() % std::size(kUnits));
        const quint32 word = static_cast<quint32>(random());
        ++placed[fault.isEmpty() ? QStringLiteral("clean") : fault];
        if (!fault.isEmpty())
            Sim("fault " + fault.toLatin1() + " call");
        Sim(QStringLiteral("call %1 0x%2").arg(unit).arg(word, 8, 16, QChar(u'0')).toLatin1());
        // Placed only once the one before has ended: as a unit's modem, the
        // simulator holds one call at a time.
        ASSERT_FALSE(m_simOut.Next("^(hangup |unanswered )", 120s).isEmpty())
            << "the call ends, one way or another";
        ASSERT_EQ(m_station.state(), QProcess::Running);
        if (!warmKiB && clock.elapsed() >= seconds * 1000LL / 3) {
            warmKiB = ResidentKiB(pid);
            keptAtWarm = m_simOut.All().filter(QRegularExpression("^rx-frame S .*crc=ok$")).size();
        }
        WaitFor([&] { return clock.elapsed() >= callStart + interval * 1000LL; },
                std::chrono::seconds(interval));
    }

    // What the unit saw: each call from its "call" line to its end.
    QList<Accepted> accepted;
    int calls = 0, statusFrames = 0;
    std::optional<Accepted> pending;
    static const QRegularExpression status(
        "^tx-status serial=(\\d+) word=0x([0-9A-F]{8}) .*crc=ok size=37$");
    for (const QString& line : m_simOut.All()) {
        if (line.startsWith("call ")) {
            ++calls;
            pending.reset();
        } else if (const auto m = status.match(line); m.hasMatch()) {
            ++statusFrames;
            pending.reset();
            for (const Unit& u : kUnits)
                if (m.captured(1).toInt() == u.serial)
                    pending = Accepted{u.site, m.captured(2)};
        } else if (line.startsWith("rx-frame S ") && line.endsWith("crc=ok") && pending) {
            accepted << *pending;
            pending.reset();
        }
    }

    // What the station kept: the history, the report file, the event log.
    ASSERT_TRUE(WaitFor(
        [&] {
            return StateLine().contains(
                QStringLiteral("\tmessages=%1\treceived=%1\t").arg(accepted.size()));
        },
        10s))
        << StateLine().toStdString() << " for " << accepted.size() << " accepted";
    QList<Accepted> logged, reported;
    const QString log = EventLog();
    static const QRegularExpression logEntry(
        "Выбран ЗЛК: ([^\r\n]*)\r\n[^\r\n]*\r\nДатчики: ([0-9A-F]{8})\r\n");
    for (auto it = logEntry.globalMatch(log); it.hasNext();) {
        const auto m = it.next();
        logged << Accepted{m.captured(1), m.captured(2)};
    }
    EXPECT_EQ(logged, accepted) << log.toStdString();
    static const QRegularExpression reportEntry("^ЗЛК: ([^\r\n]*)\r\n",
                                                QRegularExpression::MultilineOption);
    for (auto it = reportEntry.globalMatch(Report()); it.hasNext();)
        reported << Accepted{it.next().captured(1), {}};
    ASSERT_EQ(reported.size(), accepted.size()) << Report().toStdString();
    for (qsizetype i = 0; i < accepted.size(); ++i)
        EXPECT_EQ(reported[i].site, accepted[i].site) << "report " << i;

    // The memory: after the warm-up, only what the kept messages take (each
    // holds its history entry and its report in the memo, a few KiB) may
    // come on top, with a generous allowance for the allocator and Qt's
    // caches: 8 MiB, and 64 KiB a message.
    const qint64 endKiB = ResidentKiB(pid);
    const qint64 keptSinceWarm = accepted.size() - keptAtWarm;
    const qint64 allowedKiB = 8 * 1024 + 64 * keptSinceWarm;
    QStringList faults;
    for (auto it = placed.cbegin(); it != placed.cend(); ++it)
        faults << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    const QString summary =
        QStringLiteral("soak %1 s, a call every %2 s at the least, seed %3: %4 calls placed (%5), "
                       "%6 status frames, %7 accepted; VmRSS start %8 KiB, after warm-up %9 KiB, "
                       "end %10 KiB")
            .arg(seconds)
            .arg(interval)
            .arg(seed)
            .arg(calls)
            .arg(faults.join(", "))
            .arg(statusFrames)
            .arg(accepted.size())
            .arg(startKiB)
            .arg(warmKiB)
            .arg(endKiB);
    std::fprintf(stderr, "%s\n", summary.toUtf8().constData());
    RecordProperty("summary", summary.toStdString());
    ASSERT_GT(warmKiB, 0);
    EXPECT_LE(endKiB - warmKiB, allowedKiB) << summary.toStdString();
    EXPECT_GT(accepted.size(), 0) << "clean calls get through";
    EXPECT_EQ(m_station.state(), QProcess::Running);
    EXPECT_TRUE(m_stationErr.All().filter(QRegularExpression("^ЛОРК[ -]")).isEmpty())
        << "no error box: " << m_stationErr.All().join("\n").toStdString();
}

} // namespace
