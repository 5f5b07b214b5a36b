// The reader thread against a real pseudo-terminal, handing blocks to a
// receiver on the main thread.
#include "serial/comdaemon.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using serial::TCOMDaemon;
using testsupport::WaitFor;
using Clock = std::chrono::steady_clock;

// The reader names its system thread as it is told, which is how the test
// finds it among the threads of this process. Every reader gets a name of its
// own.
QString NextReaderName() {
    static int started = 0;
    return QStringLiteral("rx-test-%1").arg(++started);
}

pid_t FindThread(const QString& name) {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.toLatin1())
            return tid.toInt();
    }
    return 0;
}

// The number of read system calls thread `tid` has made so far, -1 if unknown.
qint64 ReadCalls(pid_t tid) {
    QFile io(QStringLiteral("/proc/self/task/%1/io").arg(tid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// The number of times thread `tid` has been switched out so far (it slept, or
// had to give way), -1 if unknown. A thread asleep in one wait adds none.
qint64 ContextSwitches(pid_t tid) {
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    qint64 switches = 0;
    int found = 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:") ||
            line.startsWith("nonvoluntary_ctxt_switches:")) {
            switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            ++found;
        }
    }
    return found == 2 ? switches : -1;
}

// True when thread `tid` is asleep (state S in /proc).
bool Sleeping(pid_t tid) {
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // "tid (name) S ...": the name may hold anything, the state follows its ')'.
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && line.mid(end + 1).trimmed().startsWith('S');
}

void PumpEvents(std::chrono::milliseconds howLong) {
    WaitFor([] { return false; }, howLong);
}

// Replaces the open file behind descriptor `fd` with `path`, opened with
// `flags`; the file that was there is closed unless held elsewhere.
void ReplaceDescriptor(int fd, const char* path, int flags) {
    const int other = ::open(path, flags | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::dup2(other, fd), fd);
    ::close(other);
}

class ReaderThread : public testing::Test {
  protected:
    void SetUp() override {
        m_port.PortOpen(m_pty.SlavePath());
        ASSERT_TRUE(m_port.IsOpen());
        m_port.PortSetup(9600, serial::Parity::None);
    }

    void TearDown() override { m_reader.reset(); }

    void Start() {
        m_reader = std::make_unique<TCOMDaemon>(m_port, m_enabled, &m_receiver,
                                                [this](int count) { OnBlock(count); });
        m_readerName = NextReaderName();
        m_reader->Start(m_readerName.toLatin1());
    }

    void OnBlock(int count) {
        ++m_calls;
        ++m_depth;
        m_maxDepth = std::max(m_maxDepth, m_depth);
        if (QThread::currentThread() != m_receiver.thread())
            m_offReceiverThread = true;
        if (count < 0)
            ++m_failures;
        else
            m_blocks.append(QByteArray(m_reader->RxBuffer().data(), count));
        if (m_duringHandler)
            m_duringHandler();
        --m_depth;
    }

    // The system thread id of the running reader, 0 when it did not show up.
    pid_t ReaderTid() {
        pid_t tid = 0;
        WaitFor([&] { return (tid = FindThread(m_readerName)) != 0; }, 2s);
        return tid;
    }

    QByteArray Received() const { return m_blocks.join(); }

    // True when RequestStop() and Wait() end the thread within `limit`.
    bool StopsWithin(std::chrono::milliseconds limit) {
        const auto started = Clock::now();
        m_reader->RequestStop();
        return m_reader->Wait(2s) && Clock::now() - started < limit && !m_reader->isRunning();
    }

    testsupport::Pty m_pty;
    serial::Port m_port;
    std::atomic<bool> m_enabled{true};
    QObject m_receiver;
    std::unique_ptr<TCOMDaemon> m_reader;
    QString m_readerName;

    QList<QByteArray> m_blocks;
    int m_calls = 0;
    int m_failures = 0;
    int m_depth = 0;
    int m_maxDepth = 0;
    bool m_offReceiverThread = false;
    std::function<void()> m_duringHandler;
};

TEST_F(ReaderThread, HandsBlocksToTheReceiversThread) {
    Start();
    QByteArray sent;
    for (int i = 0; i < 600; ++i)
        sent.append(static_cast<char>(i % 256));
    m_pty.Write(sent);
    EXPECT_TRUE(WaitFor([&] { return Received().size() >= sent.size(); }, 3s));
    EXPECT_EQ(Received(), sent);
    EXPECT_EQ(m_failures, 0);
    EXPECT_FALSE(m_offReceiverThread);
}

TEST_F(ReaderThread, RunsTwoNiceStepsBelowItsStarter) {
    const int starter = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    Start();
    const pid_t tid = ReaderTid();
    ASSERT_NE(tid, 0);
    EXPECT_TRUE(WaitFor(
        [&] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)) == starter + 2; }, 2s));
}

TEST_F(ReaderThread, ReadsNothingWhileReceptionIsOff) {
    m_enabled = false;
    Start();
    const pid_t tid = ReaderTid();
    ASSERT_NE(tid, 0);
    PumpEvents(50ms);
    const qint64 readsBefore = ReadCalls(tid);
    ASSERT_GE(readsBefore, 0);

    // All of it is buffered by the time reception starts, so it comes as one block.
    QByteArray sent(serial::kRxBufferSize, 'x');
    sent[0] = '\0';
    sent[serial::kRxBufferSize - 1] = '\r';
    m_pty.Write(sent);
    PumpEvents(300ms);
    EXPECT_EQ(m_calls, 0);
    EXPECT_EQ(ReadCalls(tid), readsBefore);

    m_enabled = true;
    EXPECT_TRUE(WaitFor([&] { return m_calls > 0; }, 2s));
    PumpEvents(200ms);
    ASSERT_EQ(m_blocks.size(), 1);
    EXPECT_EQ(m_blocks[0], sent);
}

TEST_F(ReaderThread, WaitsForTheHandlerBeforeReadingAgain) {
    const QByteArray second("CONNECT 2400\r\n");
    m_duringHandler = [&] {
        if (m_calls != 1)
            return;
        // More bytes to read, and an event loop running inside the handler: a
        // reader that did not wait would get its next block delivered in here.
        m_pty.Write(second);
        PumpEvents(400ms);
    };
    Start();
    const QByteArray first("RING\r\n");
    m_pty.Write(first);
    EXPECT_TRUE(WaitFor([&] { return Received().size() >= first.size() + second.size(); }, 3s));
    EXPECT_EQ(Received(), first + second);
    EXPECT_EQ(m_maxDepth, 1);
}

TEST_F(ReaderThread, StopsPromptly) {
    struct Case {
        const char* what;
        QByteArray sent;
    };
    const Case cases[] = {
        {"while a read waits", {}},
        // The main thread is not running its event loop: the block is never
        // handled, and the stop must not wait for it.
        {"while a block waits for the main thread", "NO CARRIER\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        if (!c.sent.isEmpty())
            m_pty.Write(c.sent);
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(StopsWithin(1s));
        // A block still queued for a reader that is gone is dropped.
        m_reader.reset();
        PumpEvents(100ms);
        EXPECT_EQ(m_calls, 0);
    }
}

TEST_F(ReaderThread, AnIdleLineLeavesTheReaderAsleepUntilBytesCome) {
    Start();
    const pid_t tid = ReaderTid();
    ASSERT_NE(tid, 0);
    PumpEvents(150ms);
    ASSERT_TRUE(WaitFor([&] { return Sleeping(tid); }, 2s));
    const qint64 readsBefore = ReadCalls(tid);
    ASSERT_GE(readsBefore, 0);
    const qint64 switchesBefore = ContextSwitches(tid);
    ASSERT_GE(switchesBefore, 0);
    PumpEvents(1s);
    // Reads that time out would come ten a second.
    EXPECT_LE(ReadCalls(tid) - readsBefore, 1);
    // Nor does a wait with a time limit end and start again: the reader sleeps
    // through the quiet second in one wait.
    EXPECT_EQ(ContextSwitches(tid) - switchesBefore, 0);
    m_pty.Write("RING\r\n");
    EXPECT_TRUE(WaitFor([&] { return Received() == "RING\r\n"; }, 2s));
    EXPECT_EQ(m_failures, 0);
}

TEST_F(ReaderThread, FollowsThePortThroughCloseAndReopen) {
    Start();
    PumpEvents(150ms);
    const auto started = Clock::now();
    m_port.PortClose(); // waits for the read under way
    EXPECT_LT(Clock::now() - started, 1s);
    EXPECT_TRUE(m_pty.SlaveClosed(1s));
    PumpEvents(100ms);

    m_port.PortOpen(m_pty.SlavePath());
    ASSERT_TRUE(m_port.IsOpen());
    m_port.PortSetup(9600, serial::Parity::None);
    m_pty.Write("OK\r\n");
    EXPECT_TRUE(WaitFor([&] { return Received() == "OK\r\n"; }, 2s));
}

struct FailingDevice {
    const char* name;
    // Breaks the device under the running reader.
    std::function<void(testsupport::Pty&, serial::Port&)> breakDevice;
    int minFailures; // hand-overs of -1 to expect in one second, at least
};

void PrintTo(const FailingDevice& device, std::ostream* out) {
    *out << device.name;
}

class ReaderThreadOnFailingDevice : public ReaderThread,
                                    public testing::WithParamInterface<FailingDevice> {};

TEST_P(ReaderThreadOnFailingDevice, StaysMostlyIdleAndStoppable) {
    Start();
    const pid_t tid = ReaderTid();
    ASSERT_NE(tid, 0);
    PumpEvents(150ms);
    GetParam().breakDevice(m_pty, m_port);
    PumpEvents(150ms);

    const int callsBefore = m_calls;
    const qint64 readsBefore = ReadCalls(tid);
    ASSERT_GE(readsBefore, 0);
    PumpEvents(1s);
    const qint64 reads = ReadCalls(tid) - readsBefore;
    EXPECT_GE(reads, 3); // it keeps trying the device
    EXPECT_LT(reads, 30);
    EXPECT_GE(m_calls - callsBefore, GetParam().minFailures);
    EXPECT_LT(m_calls - callsBefore, 30);
    EXPECT_EQ(m_failures, m_calls); // nothing but failures handed over
    // The port counts them, so that the station can tell a dead line.
    EXPECT_GE(m_port.FailedReads(), 3);
    EXPECT_TRUE(StopsWithin(1s));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ReaderThreadOnFailingDevice,
    testing::Values(
        // The modem side closed: the line is hung up and reads return 0 at once.
        FailingDevice{"HungUp",
                      [](testsupport::Pty& pty, serial::Port&) {
                          ReplaceDescriptor(pty.MasterFd(), "/dev/null", O_RDWR);
                      },
                      3},
        // Reads that fail outright, as from a device that went away. The
        // descriptor comes to stand for a folder, whose reads fail; a wait
        // under way still sleeps on the terminal it began with, so the reader
        // is woken once, as the station's close of the port would wake it,
        // and every wait after that is on the folder.
        FailingDevice{"ReadsFail",
                      [](testsupport::Pty&, serial::Port& port) {
                          ReplaceDescriptor(port.PortHandle(),
                                            QDir::tempPath().toLocal8Bit().constData(),
                                            O_RDONLY | O_DIRECTORY);
                          port.WakeReader();
                      },
                      1}),
    [](const testing::TestParamInfo<FailingDevice>& info) { return std::string(info.param.name); });

} // namespace
