#pragma once
// The reader thread: reads the port into RxBuffer and hands every block to the
// main thread, then waits until the main thread has handled it before it reads
// again. So at most one block is ever in flight and the buffer needs no lock.
//
// - It reads only while the port is open and reception is enabled; otherwise
//   it sleeps briefly (kIdlePause) and tests again. Before a read it waits
//   for the device to have bytes (Port::WaitReadable): an idle line does not
//   wake it at all; a stop request and the port's close end the wait.
// - A read that fails (a device gone or hung up) is handed over as -1; a 0
//   read is not handed over. A failed read, or a 0 read that comes back at
//   once (the simulated port), is followed by a pause of one read time-out,
//   so a failing device never burns a core.
// - The hand-over: the reader publishes the count under its mutex and wakes
//   the main thread through an event counter watched by a socket notifier
//   there; the main thread takes the count under the same mutex, runs the
//   handler and marks the block delivered. Every value both threads touch is
//   guarded by that mutex, and nothing of Qt is touched by the reader.
// - Stop() ends the thread after its current wait, read or hand-over and joins it,
//   so everything the two threads share outlives the thread; a block still
//   waiting for the main thread is dropped. The owner stops the reader before
//   it closes the port; the destructor stops it too.

#include "serial/serialport.h"

#include <QByteArray>
#include <QObject>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;

namespace serial {

inline constexpr int kRxBufferSize = 1001;
inline constexpr auto kIdlePause = 10ms;

class TCOMDaemon {
  public:
    // `handler` runs on the thread of `receiver` (the thread that makes the
    // reader) with the count of bytes at the start of RxBuffer, or -1 after a
    // failed read.
    TCOMDaemon(Port& port, const std::atomic<bool>& receiveEnabled, QObject* receiver,
               std::function<void(int)> handler);
    ~TCOMDaemon();
    TCOMDaemon(const TCOMDaemon&) = delete;
    TCOMDaemon& operator=(const TCOMDaemon&) = delete;

    // Starts the thread, named `name` for the system's thread list.
    void Start(const QByteArray& name = "TCOMDaemon");
    // Asks the thread to end; it does after its current read or hand-over.
    void RequestStop();
    // Waits up to `limit` for the thread to end; true (and joined) when it has.
    bool Wait(std::chrono::milliseconds limit);
    // RequestStop(), then waits for the end of the thread.
    void Stop();
    bool isRunning() const { return m_running.load(); }

    const std::array<char, kRxBufferSize>& RxBuffer() const { return m_rxBuffer; }

  private:
    void Run();
    void HandOver(int count);
    // Main thread: the block announced by the reader.
    void Deliver();
    void Pause(std::chrono::milliseconds howLong);

    Port& m_port;
    const std::atomic<bool>& m_receiveEnabled;
    std::function<void(int)> m_handler;
    std::array<char, kRxBufferSize> m_rxBuffer{};

    int m_wakeFd = -1; // event counter: the reader adds, the main thread reads
    std::unique_ptr<QSocketNotifier> m_wakeNotifier;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;     // guarded by m_mutex
    bool m_finished = false; // guarded by m_mutex: the thread body has returned
    bool m_delivered = true; // guarded by m_mutex
    int m_pendingCount = 0;  // guarded by m_mutex
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

} // namespace serial
