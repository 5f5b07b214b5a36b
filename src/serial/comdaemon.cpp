#include "serial/comdaemon.h"

#include <QMetaObject>
#include <QPointer>

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace serial {

namespace {

// Two nice steps below the thread that started us: the reader must never
// slow down the windows, and the modem buffers far more than it needs to
// wait for.
constexpr int kNiceSteps = 2;

// A 0 read that comes back sooner than this did not wait for the time-out:
// the device is hung up (or it is the simulated port).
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
    : m_port(port), m_receiveEnabled(receiveEnabled), m_receiver(receiver),
      m_handler(std::move(handler)) {}

TCOMDaemon::~TCOMDaemon() {
    RequestStop();
    wait();
}

void TCOMDaemon::RequestStop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

void TCOMDaemon::run() {
    LowerOwnPriority();
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
        }
        if (m_port.PortHandle() <= 0 || !m_receiveEnabled.load()) {
            Pause(kIdlePause);
            continue;
        }
        const auto started = std::chrono::steady_clock::now();
        const int count = m_port.PortRead(m_rxBuffer.data(), kRxBufferSize);
        const bool early = std::chrono::steady_clock::now() - started < kEarlyReturn;
        if (count != 0)
            HandOver(count);
        if (count < 0 || (count == 0 && early))
            Pause(kReadTimeout);
    }
}

void TCOMDaemon::HandOver(int count) {
    {
        std::lock_guard lock(m_mutex);
        m_delivered = false;
    }
    // The guard: a block still queued when this thread object is destroyed
    // must not reach a handler (or a mutex) that is gone.
    QPointer<TCOMDaemon> self(this);
    const bool posted = QMetaObject::invokeMethod(
        m_receiver,
        [this, self, count] {
            if (!self)
                return;
            m_handler(count);
            {
                std::lock_guard lock(m_mutex);
                m_delivered = true;
            }
            m_wake.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    if (!posted)
        m_delivered = true;
    // Not a read before the main thread has taken this block out of RxBuffer;
    // a stop request ends the wait, so an owner waiting for this thread to
    // end never waits for its own event loop.
    m_wake.wait(lock, [this] { return m_delivered || m_stop; });
}

void TCOMDaemon::Pause(std::chrono::milliseconds howLong) {
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, howLong, [this] { return m_stop; });
}

} // namespace serial
