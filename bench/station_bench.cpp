// The station's message path, with real files in a working directory of its
// own and a pseudo-terminal for the modem line; the windows are a recording
// view, so what is measured is the station's own work.
//
//   AddMessage/<history>   one AlarmDesk::AddMessage with <history> messages
//                          already kept (0 and 10000), working directory on
//                          tmpfs; only the call itself is timed
//   FrameToS/<disk>        a whole status frame written to the port in one
//                          write, through the reader and a line in a call to
//                          the station's desk, until the 'S' is read back from the
//                          line (the main time) and until the window shows
//                          the message (the counter "message"); working
//                          directory on tmpfs (0) or on disk (1)
#include "app/recordingview.h"
#include "app/station.h"
#include "channel/linecontrol.h"
#include "exlink/frames.h"
#include "serial/comdaemon.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

using namespace app;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSerial = 2002;
constexpr const char* kPassword = "SOUTH1";

// tmpfs, or the disk that holds /var/tmp.
QString WorkRoot(bool onDisk) {
    return onDisk ? QStringLiteral("/var/tmp") : QStringLiteral("/dev/shm");
}

// When the window showed the message: its counter is set, a moment after the
// message went into the history and its 'S' went out.
class TimingView : public RecordingView {
  public:
    Clock::time_point counted;
    void SetCounter(const QString& text) override {
        counted = Clock::now();
        counter = text;
    }
    // Only what the station's rules read back; the rest is not kept, so the
    // view does not grow with the run.
    void ShowPanels(const alarms::SensorPanels&) override {}
    void SetMessageCaptions(const QString&, const QString&) override {}
    void AppendMemo(const QString&) override {}
    void ApplyLayout() override {}
};

// A station in a working directory of its own with one exchange, its settings
// checked and its exchanges scanned; port and link are left to the caller.
class BenchStation {
  public:
    explicit BenchStation(bool onDisk)
        : m_work(WorkRoot(onDisk) + QStringLiteral("/lork-bench-XXXXXX")),
          m_home(WorkRoot(false) + QStringLiteral("/lork-bench-home-XXXXXX")) {
        if (!m_work.isValid() || !m_home.isValid())
            std::abort();
        if (!testsupport::WritePassport(m_work.path(), "south", "Южная", kSerial,
                                        QString::fromLatin1(kPassword)))
            std::abort();
        testsupport::StoreSettings(SettingsPath(), {{"Порт", "<"}});
        station = std::make_unique<Station>(view, QDir(m_work.path()),
                                            config::SettingsStore(SettingsPath()));
        if (!station->StartupCheck() || !station->StartupScan())
            std::abort();
    }
    ~BenchStation() { station->FormDestroy(); }

    TimingView view;
    std::unique_ptr<Station> station;

  private:
    QString SettingsPath() const { return m_home.path() + "/settings.conf"; }
    QTemporaryDir m_work;
    QTemporaryDir m_home;
};

void AddMessage(benchmark::State& state) {
    BenchStation bench(false);
    Station& s = *bench.station;
    alarms::AlarmDesk& desk = s.Desk();
    desk.Log().Create(s.WorkDir());
    const int kept = static_cast<int>(state.range(0));
    quint32 word = 0x00010001;
    for (int i = 0; i < kept; ++i)
        desk.AddMessage(word++, 0);
    for (auto _ : state) {
        const auto start = Clock::now();
        desk.AddMessage(word++, 0);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Back to the same size for the next call; not timed.
        desk.DeleteCurrent();
    }
    if (desk.History().MessageCount() != kept)
        state.SkipWithError("the history did not keep its size");
}

// Reads what the line gives back, without waiting.
QByteArray Drain(int fd) {
    QByteArray got;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return got;
        got.append(buffer, n);
    }
}

// A line's host that hands frames to the station's desk and drops the rest:
// the pop-up and captions are the window's work.
class DeskHost : public channel::LineHost {
  public:
    explicit DeskHost(alarms::AlarmDesk& desk) : m_desk(desk) {}
    void SetMode(modem::LineMode) override {}
    void AnnounceCall() override {}
    void RingAlert() override {}
    void ShowNotice(exlink::LinkNotice) override {}
    void HideStatus() override {}
    void ShowMismatch(exlink::PassportMismatch) override {}
    alarms::FrameRecorded RecordFrame(const alarms::TakenFrame& frame) override {
        return m_desk.RecordFrame(frame);
    }
    QDateTime Now() const override { return m_desk.Now(); }
    void LineChanged(alarms::LineChange) override {}
    void CallerRefused(alarms::RefuseReason, std::optional<qint32>) override {}
    void CallAbandoned(alarms::AbandonReason) override {}

  private:
    alarms::AlarmDesk& m_desk;
};

void FrameToS(benchmark::State& state) {
    BenchStation bench(state.range(0) != 0);
    Station& s = *bench.station;
    s.FormCreate(); // event log, report file
    // A line in a call on a pseudo-terminal, its reader handing blocks over.
    testsupport::Pty pty;
    modem::RunState run;
    serial::Port port;
    DeskHost host(s.Desk());
    channel::LineControl line(run, s.MainConfig(), s.Register(), port, s.Desk().Log(), host);
    port.PortOpen(pty.SlavePath());
    port.PortSetup(19200, serial::Parity::None);
    run.RunMode = modem::Mode::Call;
    run.ModemStep = modem::Step::LinkActive;
    run.SelectedExchange = 0;
    QObject receiver;
    serial::TCOMDaemon reader(port, run.ReceiveEnabled, &receiver,
                              [&](int count) { line.Receive(reader.RxBuffer().data(), count); });
    reader.Start();
    run.ReceiveEnabled = true;
    Drain(pty.MasterFd());

    exlink::StatusFields f;
    f.serial = kSerial;
    f.sensorWord = 0x0000000A;
    // No 'P' went out on this line, so the 'S' carries zero password bytes.
    const QByteArray sCommand = exlink::CommandFrame('S', QByteArray(exlink::kPasswordSize, 0));
    // The reader may be in its pause after the simulated port: let it find the
    // pseudo-terminal first.
    QThread::msleep(300);
    double toHistory = 0;
    for (auto _ : state) {
        ++f.sensorWord;
        const QByteArray frame = exlink::StatusFrame(f);
        const qint32 before = s.Desk().History().MessageCount();
        bench.view.counted = {};
        const auto start = Clock::now();
        if (::write(pty.MasterFd(), frame.constData(), std::size_t(frame.size())) != frame.size())
            std::abort();
        QByteArray back;
        const auto limit = start + std::chrono::seconds(5);
        while (back.size() < sCommand.size() && Clock::now() < limit) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            back += Drain(pty.MasterFd());
        }
        const auto end = Clock::now();
        if (back != sCommand || s.Desk().History().MessageCount() != before + 1) {
            state.SkipWithError("no 'S' for the frame");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // The window follows the message after its 'S': until its counter.
        while (bench.view.counted == Clock::time_point{} && Clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        toHistory += std::chrono::duration<double>(bench.view.counted - start).count();
        // The next frame, with another sensor word, as the unit calls again.
        s.Desk().DeleteCurrent();
    }
    run.ReceiveEnabled = false;
    reader.Stop();
    state.counters["message_ms"] = benchmark::Counter(
        1000 * toHistory / double(std::max<benchmark::IterationCount>(state.iterations(), 1)));
    state.counters["line_ms"] = 1000.0 * exlink::kStatusFrameSize * 10 / 19200;
}

BENCHMARK(AddMessage)->Arg(0)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameToS)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("LORK_UNATTENDED", "1", 0);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
