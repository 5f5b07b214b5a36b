// The outbox to a real MQTT broker: the station's database (StationDb in a
// folder on disk), a Courier with an MqttDestination, and Mosquitto on a free
// loopback port (tests/support). Each run, with a fresh database and broker:
//
//   burst    BURST alarm events published while the broker is up, each
//            Courier::Take in a turn of the event loop of its own (as the
//            station's publisher does: outside a frame each Take is its own
//            transaction, one commit and its flush). Measured: the first
//            Take to the last event confirmed (PUBACK) and to it removed from
//            the outbox (Drained); and the Takes alone, the main thread's
//            share.
//   backlog  the broker stopped, BACKLOG alarm events taken (they pile up in
//            the outbox), then the broker started again. Measured: the
//            broker's start to the outbox empty, split into the start to the
//            client's connection (the broker's own start and the client's
//            reconnect pause, which has grown while the broker was away) and
//            the connection to the outbox empty.
//
// A subscriber (mosquitto_sub with a persistent session, so the broker keeps
// what it queued for it across its restart) must see every event once and in
// order; the run says what it saw, and a run that lost, repeated or reordered
// an event ends the program with 1 after its figures.
//
//   bench_outbox [--runs N] [--burst N] [--backlog N] [--dir DIR]
//
// Defaults: 3 runs, 1000, 10000, /var/tmp. Prints a line per run and phase,
// then the medians over the runs.
#include "alarms/event.h"
#include "alarms/stationdb.h"
#include "config/mainconfig.h"
#include "deliver/courier.h"
#include "deliver/mqttdest.h"
#include "support/mosquittobroker.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const QString kStation = QStringLiteral("bench");

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time in ms: of the calling thread, or of the whole process (the
// client's network thread too).
double CpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
// CPU time in ms of the running children of this process called `name`
// (the broker, the subscriber), from /proc; clock ticks, so 10 ms steps.
double ChildCpuMs(const QByteArray& name) {
    const QByteArray pid = QByteArray::number(qint64(getpid()));
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    double ms = 0;
    for (const QByteArray& child : children.readAll().simplified().split(' ')) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(child)));
        if (child.isEmpty() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open || line.mid(open + 1, close - open - 1) != name)
            continue;
        // After the name: state (field 3) ... utime (14), stime (15).
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 12)
            ms += double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 /
                  double(sysconf(_SC_CLK_TCK));
    }
    return ms;
}

struct Cpu {
    double thread = 0, process = 0, broker = 0, subscriber = 0;
    static Cpu Now() {
        return {CpuMs(CLOCK_THREAD_CPUTIME_ID), CpuMs(CLOCK_PROCESS_CPUTIME_ID),
                ChildCpuMs("mosquitto"), ChildCpuMs("mosquitto_sub")};
    }
    Cpu operator-(const Cpu& o) const {
        return {thread - o.thread, process - o.process, broker - o.broker,
                subscriber - o.subscriber};
    }
};

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The value at fraction `q` of the sorted values (0.99: the 99th percentile).
double Quantile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// The retained topics: one exchange and a short status.
class Facts : public deliver::StationFacts {
  public:
    QJsonObject Status() const override {
        return {{QStringLiteral("station"), kStation}, {QStringLiteral("messages"), 0}};
    }
    QList<qint32> ExchangeSerials() const override { return {2002}; }
    QJsonObject Exchange(qint32 serial) const override {
        return {{QStringLiteral("serial"), serial},
                {QStringLiteral("site"), QStringLiteral("Южная")}};
    }
};

// Event number n of the run: an alarm of exchange 2002 with its 16 sensors,
// as the alarm desk publishes it (id "bench:<n>", seq n).
alarms::Event NumberedAlarm(int n) {
    config::TPasport exchange;
    exchange.Site = QStringLiteral("Южная");
    exchange.Folder = QStringLiteral("south");
    exchange.Serial = 2002;
    exchange.SensorNames = config::DefaultSensorNames();
    alarms::Event e = alarms::AlarmEvent(exchange, 0x00030001u, 0x00000001u, false,
                                         QStringLiteral("9:05 5.3.07"), 1);
    e.time = QDateTime::currentDateTime();
    e.seq = quint64(n);
    e.station = kStation;
    e.id = QStringLiteral("%1:%2").arg(kStation).arg(n);
    return e;
}

// Runs the event loop until `done` holds (looked at every 5 ms) or `limit`
// passes; returns done().
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    const auto end = Clock::now() + limit;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || Clock::now() > end)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return done();
}

// Publishes events first .. first + count - 1 into the courier, each Take in
// a turn of the event loop of its own, and keeps the time each Take took.
class Publisher {
  public:
    explicit Publisher(deliver::Courier& courier) : m_courier(courier) {}

    void Start(int first, int count) {
        m_next = first;
        m_end = first + count;
        m_takeMs.clear();
        m_failed = 0;
        m_most = 0;
        m_cpu = Cpu::Now();
        m_started = Clock::now();
        Post();
    }
    bool Done() const { return m_next >= m_end; }
    Clock::time_point Started() const { return m_started; }
    // The CPU clocks at the start.
    Cpu StartCpu() const { return m_cpu; }
    Clock::time_point Finished() const { return m_finished; }
    const std::vector<double>& TakeMs() const { return m_takeMs; }
    int Failed() const { return m_failed; }
    // The most the outbox held right after a Take.
    qint64 Most() const { return m_most; }

  private:
    void Post() {
        QMetaObject::invokeMethod(
            qApp, [this] { TakeOne(); }, Qt::QueuedConnection);
    }
    void TakeOne() {
        const alarms::Event event = NumberedAlarm(m_next);
        const auto before = Clock::now();
        if (!m_courier.Take(event))
            ++m_failed;
        const auto after = Clock::now();
        m_takeMs.push_back(Ms(after - before));
        m_most = std::max(m_most, m_courier.Queued());
        if (++m_next < m_end)
            Post();
        else
            m_finished = after;
    }

    deliver::Courier& m_courier;
    int m_next = 0, m_end = 0, m_failed = 0;
    qint64 m_most = 0;
    Clock::time_point m_started, m_finished;
    Cpu m_cpu;
    std::vector<double> m_takeMs;
};

// What the subscriber saw of events 1 .. expected.
struct Seen {
    int distinct = 0, repeats = 0, outOfOrder = 0, missing = 0, foreign = 0;
    bool Right() const { return missing == 0 && repeats == 0 && outOfOrder == 0 && foreign == 0; }
};

Seen Check(const QStringList& messages, int expected) {
    Seen seen;
    std::vector<int> times(size_t(expected) + 1, 0);
    int last = 0;
    const QString prefix = kStation + u':';
    for (const QString& line : messages) {
        // "topic payload"
        const qsizetype blank = line.indexOf(u' ');
        const QJsonObject o = QJsonDocument::fromJson(line.mid(blank + 1).toUtf8()).object();
        const QString id = o.value(QStringLiteral("id")).toString();
        bool ok = false;
        const int n = id.startsWith(prefix) ? id.mid(prefix.size()).toInt(&ok) : 0;
        if (!ok || n < 1 || n > expected) {
            ++seen.foreign;
            continue;
        }
        if (times[size_t(n)]++ > 0)
            ++seen.repeats;
        else if (n < last)
            ++seen.outOfOrder;
        last = std::max(last, n);
    }
    for (int n = 1; n <= expected; ++n)
        if (times[size_t(n)] == 0)
            ++seen.missing;
        else
            ++seen.distinct;
    return seen;
}

struct RunFigures {
    // burst
    double burstMs = 0, burstPubackMs = 0, burstTakesMs = 0, burstTakeMedian = 0, burstTake99 = 0,
           burstLastTakeMs = 0;
    // backlog
    double outageMs = 0, backlogTakesMs = 0, backlogTakeFirst = 0, backlogTakeLast = 0, drainMs = 0,
           connectMs = 0;
    Cpu burstCpu, drainCpu; // from the first Take, from the connection, to the outbox empty
    bool right = false;
};

struct Options {
    int runs = 3, burst = 1000, backlog = 10000;
    QString dir = QStringLiteral("/var/tmp");
};

std::optional<RunFigures> OneRun(const Options& options, int run) {
    RunFigures f;
    QTemporaryDir dir(options.dir + QStringLiteral("/lork-bench-outbox-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_outbox: no temporary folder in %s\n", qPrintable(options.dir));
        return std::nullopt;
    }
    testsupport::BrokerOptions brokerOptions;
    brokerOptions.persistence = true; // the subscriber's session outlives the restart
    testsupport::MosquittoBroker broker(brokerOptions);
    if (!broker.Start()) {
        std::fprintf(stderr, "bench_outbox: %s\n", qPrintable(broker.Failure()));
        return std::nullopt;
    }
    testsupport::MqttSubscriber subscriber(broker, QStringLiteral("lork/%1/event").arg(kStation),
                                           QStringLiteral("bench-subscriber"));
    if (!subscriber.Start()) {
        std::fprintf(stderr, "bench_outbox: the subscriber did not start\n");
        return std::nullopt;
    }

    alarms::StationDb db;
    db.Open(QDir(dir.path()));
    Facts facts;
    config::MqttSettings mqtt;
    mqtt.Address = QStringLiteral("127.0.0.1:%1").arg(broker.Port());
    mqtt.Name = kStation;
    deliver::MqttDestination destination(mqtt, kStation, facts);
    QStringList log;
    deliver::Courier courier(db, destination, [&](const QString& line) { log << line; });

    // Times of the signals, as they come.
    bool drained = false;
    qint64 confirmedUpTo = 0;
    Clock::time_point drainedAt, confirmedAt, readyAt;
    Cpu drainedCpu, readyCpu;
    QObject::connect(&courier, &deliver::Courier::Drained, [&] {
        drained = true;
        drainedAt = Clock::now();
        drainedCpu = Cpu::Now();
    });
    QObject::connect(&destination, &deliver::Destination::Confirmed, [&](qint64 seq) {
        confirmedUpTo = std::max(confirmedUpTo, seq);
        confirmedAt = Clock::now();
    });
    QObject::connect(&destination, &deliver::Destination::ReadyChanged, [&] {
        if (destination.Ready()) {
            readyAt = Clock::now();
            readyCpu = Cpu::Now();
        }
    });
    if (!RunUntil([&] { return destination.Ready(); }, 30s)) {
        std::fprintf(stderr, "bench_outbox: the client did not connect: %s\n",
                     qPrintable(destination.Trouble()));
        return std::nullopt;
    }

    Publisher publisher(courier);
    // The burst.
    const qint64 burstEnd = options.burst;
    publisher.Start(1, options.burst);
    const bool burstDone = RunUntil(
        [&] { return publisher.Done() && drained && drainedAt > publisher.Finished(); }, 300s);
    if (!burstDone) {
        std::fprintf(stderr,
                     "bench_outbox: run %d: the burst did not leave the outbox (%lld queued)\n",
                     run, static_cast<long long>(courier.Queued()));
        return std::nullopt;
    }
    f.burstMs = Ms(drainedAt - publisher.Started());
    f.burstLastTakeMs = Ms(publisher.Finished() - publisher.Started());
    f.burstCpu = drainedCpu - publisher.StartCpu();
    f.burstPubackMs = confirmedUpTo >= burstEnd ? Ms(confirmedAt - publisher.Started()) : 0;
    for (double t : publisher.TakeMs())
        f.burstTakesMs += t;
    f.burstTakeMedian = Median(publisher.TakeMs());
    f.burstTake99 = Quantile(publisher.TakeMs(), 0.99);
    std::printf(
        "run %d  burst of %d: first Take to last removed %.1f ms (%.0f events/s), to its "
        "PUBACK %.1f ms, to the last Take's end %.1f ms; the Takes %.1f ms in all, %.3f ms each "
        "(median %.3f, 99%% %.3f); CPU main thread %.1f ms, process %.1f ms, broker %.0f ms, "
        "subscriber %.0f ms; the outbox held at most %lld%s\n",
        run, options.burst, f.burstMs, options.burst / f.burstMs * 1000, f.burstPubackMs,
        f.burstLastTakeMs, f.burstTakesMs, f.burstTakesMs / options.burst, f.burstTakeMedian,
        f.burstTake99, f.burstCpu.thread, f.burstCpu.process, f.burstCpu.broker,
        f.burstCpu.subscriber, static_cast<long long>(publisher.Most()),
        publisher.Failed() ? " TAKES FAILED" : "");

    // The backlog: the broker stopped, the events taken, the broker started.
    const auto stopped = Clock::now();
    broker.Stop();
    if (!RunUntil([&] { return !destination.Ready(); }, 30s)) {
        std::fprintf(stderr, "bench_outbox: the client did not see the broker stop\n");
        return std::nullopt;
    }
    drained = false;
    publisher.Start(options.burst + 1, options.backlog);
    RunUntil([&] { return publisher.Done(); }, 3600s);
    const std::vector<double>& takes = publisher.TakeMs();
    for (double t : takes)
        f.backlogTakesMs += t;
    const size_t tenth = std::max<size_t>(1, takes.size() / 10);
    f.backlogTakeFirst = Median({takes.begin(), takes.begin() + tenth});
    f.backlogTakeLast = Median({takes.end() - tenth, takes.end()});
    const auto started = Clock::now();
    f.outageMs = Ms(started - stopped);
    if (!broker.Start()) {
        std::fprintf(stderr, "bench_outbox: the broker did not start again: %s\n",
                     qPrintable(broker.Failure()));
        return std::nullopt;
    }
    if (!RunUntil([&] { return drained; }, 600s)) {
        std::fprintf(stderr,
                     "bench_outbox: run %d: the backlog did not leave the outbox (%lld queued)\n",
                     run, static_cast<long long>(courier.Queued()));
        return std::nullopt;
    }
    f.drainMs = Ms(drainedAt - started);
    f.connectMs = Ms(readyAt - started);
    f.drainCpu = drainedCpu - readyCpu;
    std::printf("run %d  backlog of %d, taken with the broker stopped: the Takes %.1f ms in all, "
                "%.3f ms each (median of the first tenth %.3f, of the last %.3f)%s\n",
                run, options.backlog, f.backlogTakesMs, f.backlogTakesMs / options.backlog,
                f.backlogTakeFirst, f.backlogTakeLast, publisher.Failed() ? " TAKES FAILED" : "");
    std::printf("run %d  backlog of %d: broker started (%.1f s after it stopped) to the outbox "
                "empty %.1f ms (%.0f events/s); to the client connected %.1f ms, from there "
                "%.1f ms (%.0f events/s; CPU main thread %.1f ms, process %.1f ms, broker %.0f ms, "
                "subscriber %.0f ms)\n",
                run, options.backlog, f.outageMs / 1000, f.drainMs,
                options.backlog / f.drainMs * 1000, f.connectMs, f.drainMs - f.connectMs,
                options.backlog / (f.drainMs - f.connectMs) * 1000, f.drainCpu.thread,
                f.drainCpu.process, f.drainCpu.broker, f.drainCpu.subscriber);

    // What the subscriber saw; a moment more for repeats that may follow.
    const int expected = options.burst + options.backlog;
    subscriber.WaitForMessages(expected, 120s);
    testsupport::WaitFor([] { return false; }, 1s);
    const QStringList messages = subscriber.Messages();
    const Seen seen = Check(messages, expected);
    f.right = seen.Right();
    std::printf("run %d  subscriber: %lld messages, %d of the %d events, %d repeated, %d out of "
                "order, %d missing, %d not ours: %s\n",
                run, static_cast<long long>(messages.size()), seen.distinct, expected, seen.repeats,
                seen.outOfOrder, seen.missing, seen.foreign,
                f.right ? "every event once and in order" : "WRONG");
    for (const QString& line : log)
        std::printf("run %d  courier: %s\n", run, qPrintable(line));
    std::fflush(stdout);
    courier.Stop();
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& name = args[i];
        const QString& value = args[i + 1];
        if (name == QStringLiteral("--runs"))
            options.runs = value.toInt();
        else if (name == QStringLiteral("--burst"))
            options.burst = value.toInt();
        else if (name == QStringLiteral("--backlog"))
            options.backlog = value.toInt();
        else if (name == QStringLiteral("--dir"))
            options.dir = value;
        else {
            std::fprintf(stderr,
                         "usage: bench_outbox [--runs N] [--burst N] [--backlog N] [--dir DIR]\n");
            return 2;
        }
    }
    if (args.size() % 2 == 0 || options.runs < 1 || options.burst < 1 || options.backlog < 1) {
        std::fprintf(stderr,
                     "usage: bench_outbox [--runs N] [--burst N] [--backlog N] [--dir DIR]\n");
        return 2;
    }
    std::printf("outbox in %s, alarm events of %lld bytes\n", qPrintable(options.dir),
                static_cast<long long>(NumberedAlarm(1).Json().size()));

    std::vector<RunFigures> runs;
    bool right = true;
    for (int run = 1; run <= options.runs; ++run) {
        const auto figures = OneRun(options, run);
        if (!figures)
            return 1;
        right = right && figures->right;
        runs.push_back(*figures);
    }
    auto median = [&](double RunFigures::*field) {
        std::vector<double> v;
        for (const RunFigures& f : runs)
            v.push_back(f.*field);
        return Median(v);
    };
    const double burst = median(&RunFigures::burstMs), takes = median(&RunFigures::burstTakesMs);
    const double drain = median(&RunFigures::drainMs), connect = median(&RunFigures::connectMs);
    std::vector<double> after;
    for (const RunFigures& f : runs)
        after.push_back(f.drainMs - f.connectMs);
    const double connected = Median(after);
    std::printf("medians of %d runs:\n", options.runs);
    std::printf(
        "%-62s %-28s %-32s %7.3f\n",
        qPrintable(QStringLiteral("burst of %1, first Take to last removed").arg(options.burst)),
        qPrintable(QStringLiteral("%1 ms, %2 events/s")
                       .arg(burst, 0, 'f', 1)
                       .arg(options.burst / burst * 1000, 0, 'f', 0)),
        qPrintable(
            QStringLiteral("its %1 Takes alone %2 ms").arg(options.burst).arg(takes, 0, 'f', 1)),
        burst / takes);
    std::printf("%-62s %-28s %-32s %7.3f\n", "  a Take (the main thread's share), broker up",
                qPrintable(QStringLiteral("%1 ms each").arg(takes / options.burst, 0, 'f', 3)),
                qPrintable(QStringLiteral("the burst's time per event %1 ms")
                               .arg(burst / options.burst, 0, 'f', 3)),
                takes / burst);
    std::printf(
        "%-62s %-28s %-32s %7.3f\n",
        qPrintable(
            QStringLiteral("backlog of %1, broker start to the outbox empty").arg(options.backlog)),
        qPrintable(QStringLiteral("%1 ms, %2 events/s")
                       .arg(drain, 0, 'f', 1)
                       .arg(options.backlog / drain * 1000, 0, 'f', 0)),
        qPrintable(QStringLiteral("of it to the connection %1 ms").arg(connect, 0, 'f', 1)),
        connect / drain);
    std::printf(
        "%-62s %-28s %-32s %7.3f\n", "  from the connection to the outbox empty",
        qPrintable(QStringLiteral("%1 ms, %2 events/s")
                       .arg(connected, 0, 'f', 1)
                       .arg(options.backlog / connected * 1000, 0, 'f', 0)),
        qPrintable(
            QStringLiteral("the burst %1 events/s").arg(options.burst / burst * 1000, 0, 'f', 0)),
        (options.backlog / connected) / (options.burst / burst));
    std::printf(
        "%-62s %-28s\n", "  a Take with the broker stopped",
        qPrintable(QStringLiteral("%1 ms each")
                       .arg(median(&RunFigures::backlogTakesMs) / options.backlog, 0, 'f', 3)));
    std::vector<double> burstCpu, drainCpu, burstBroker, drainBroker;
    for (const RunFigures& f : runs) {
        burstCpu.push_back(f.burstCpu.thread / f.burstMs);
        drainCpu.push_back(f.drainCpu.thread / (f.drainMs - f.connectMs));
        burstBroker.push_back(f.burstCpu.broker / f.burstMs);
        drainBroker.push_back(f.drainCpu.broker / (f.drainMs - f.connectMs));
    }
    std::printf("%-62s %-28s %-32s %7.3f\n", "  main thread's CPU, burst", "", "the burst's time",
                Median(burstCpu));
    std::printf("%-62s %-28s %-32s %7.3f\n", "  main thread's CPU, backlog after the connection",
                "", "that time", Median(drainCpu));
    std::printf("%-62s %-28s %-32s %7.3f\n", "  the broker's CPU, burst", "", "the burst's time",
                Median(burstBroker));
    std::printf("%-62s %-28s %-32s %7.3f\n", "  the broker's CPU, backlog after the connection", "",
                "that time", Median(drainBroker));
    std::printf("delivery: %s\n",
                right ? "every event once and in order in every run" : "WRONG in a run (above)");
    return right ? 0 : 1;
}
