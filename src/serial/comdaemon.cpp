#include "serial/comdaemon.h"

#include <QSocketNotifier>

#include <cerrno>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace serial {

namespace {

// Two nice steps below the thread that started us: the reader must never
// slow down the windows, and the modem buffers far more than it needs to
// wait for.
constexpr int kNiceSteps = 2;

// A 0 read that comes back sooner than this did not wait for the time-out
// (the simulated port).
constexpr auto kEarlyReturn = kReadTimeout / 2;

void LowerOwnPriority() {
    const pid_t tid = ::gettid();
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (nice == -1 && errno != 0)
        return;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice + kNiceSteps);
}

} // namespace

TCOMDaemon::TCOMDaemon(Port& port, const std::atomic<bool>& receiveEnabled, QObject* receiver,
                       std::function<void(int)> handler)
    : m_port(port), m_receiveEnabled(receiveEnabled), m_handler(std::move(handler)),
      m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_wakeFd < 0)
        return; // no hand-over possible: Start() then starts nothing
    m_wakeNotifier = std::make_unique<QSocketNotifier>(m_wakeFd, QSocketNotifier::Read);
    QObject::connect(m_wakeNotifier.get(), &QSocketNotifier::activated, receiver,
                     [this] { Deliver(); });
}

TCOMDaemon::~TCOMDaemon() {
    Stop();
    m_wakeNotifier.reset();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void TCOMDaemon::Start(const QByteArray& name) {
    if (m_thread.joinable() || m_wakeFd < 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = false;
        m_finished = false;
        m_delivered = true;
    }
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    // The system keeps at most 15 characters of a thread name.
    ::pthread_setname_np(m_thread.native_handle(), name.left(15).constData());
}

void TCOMDaemon::RequestStop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_port.WakeReader();
}

bool TCOMDaemon::Wait(std::chrono::milliseconds limit) {
    if (!m_thread.joinable())
        return true;
    {
        std::unique_lock lock(m_mutex);
        if (!m_wake.wait_for(lock, limit, [this] { return m_finished; }))
            return false;
    }
    // The body has returned; the join makes everything it did visible here
    // before anything the two threads share may go.
    m_thread.join();
    return true;
}

void TCOMDaemon::Stop() {
    RequestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void TCOMDaemon::Run() {
    LowerOwnPriority();
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                break;
        }
        if (m_port.PortHandle() <= 0 || !m_receiveEnabled.load()) {
            Pause(kIdlePause);
            continue;
        }
        // An idle line costs next to no wake-ups: the wait ends with bytes, a
        // stop request or the port's close; the conditions are looked at
        // again before a read.
        if (!m_port.WaitReadable() || !m_receiveEnabled.load())
            continue;
        const auto started = std::chrono::steady_clock::now();
        const int count = m_port.PortRead(m_rxBuffer.data(), kRxBufferSize);
        const bool early = std::chrono::steady_clock::now() - started < kEarlyReturn;
        if (count != 0)
            HandOver(count);
        if (count < 0 || (count == 0 && early))
            Pause(kReadTimeout);
    }
    m_running = false;
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_wake.notify_all();
}

void TCOMDaemon::HandOver(int count) {
    std::unique_lock lock(m_mutex);
    if (m_stop)
        return;
    m_pendingCount = count;
    m_delivered = false;
    const quint64 one = 1;
    if (::write(m_wakeFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        m_delivered = true; // the main thread cannot be told: the block is dropped
        return;
    }
    // Not a read before the main thread has taken this block out of RxBuffer;
    // a stop request ends the wait, so an owner waiting for this thread to
    // end never waits for its own event loop.
    m_wake.wait(lock, [this] { return m_delivered || m_stop; });
}

void TCOMDaemon::Deliver() {
    quint64 signalled = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &signalled, sizeof signalled);
    int count = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_delivered || m_stop)
            return; // nothing announced, or the reader no longer waits for it
        count = m_pendingCount;
    }
    // The reader waits (m_delivered is false), so RxBuffer holds still. It is
    // released even when the handler fails.
    struct Release {
        TCOMDaemon& self;
        ~Release() {
            {
                std::lock_guard lock(self.m_mutex);
                self.m_delivered = true;
            }
            self.m_wake.notify_all();
        }
    } release{*this};
    m_handler(count);
}

void TCOMDaemon::Pause(std::chrono::milliseconds howLong) {
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, howLong, [this] { return m_stop; });
}

} // namespace serial
