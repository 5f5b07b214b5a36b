#pragma once
// The reader thread: reads the port into RxBuffer and hands every block to the
// main thread, then waits until the main thread has handled it before it reads
// again. So at most one block is ever in flight and the buffer needs no lock.
//
// - It reads only while the port is open and reception is enabled; otherwise
//   it sleeps briefly (kIdlePause) and tests again.
// - A read that fails is handed over as -1; a 0 read is not handed over. A
//   failed read, or a 0 read that comes back at once (a device gone or hung
//   up, or the simulated port), is followed by a pause of one read time-out,
//   so a failing device never burns a core.
// - RequestStop() ends the thread after its current read or hand-over; the
//   owner then waits for it with wait() before it closes the port.

#include "serial/serialport.h"

#include <QObject>
#include <QThread>

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace serial {

inline constexpr int kRxBufferSize = 1001;
inline constexpr auto kIdlePause = 10ms;

class TCOMDaemon : public QThread {
    Q_OBJECT
  public:
    // `handler` runs on the thread of `receiver` with the count of bytes at the
    // start of RxBuffer (or -1 after a failed read).
    TCOMDaemon(Port& port, const std::atomic<bool>& receiveEnabled, QObject* receiver,
               std::function<void(int)> handler);
    ~TCOMDaemon() override;

    void RequestStop();
    const std::array<char, kRxBufferSize>& RxBuffer() const { return m_rxBuffer; }

  protected:
    void run() override;

  private:
    void HandOver(int count);
    void Pause(std::chrono::milliseconds howLong);

    Port& m_port;
    const std::atomic<bool>& m_receiveEnabled;
    QObject* m_receiver;
    std::function<void(int)> m_handler;
    std::array<char, kRxBufferSize> m_rxBuffer{};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_delivered = true;
};

} // namespace serial
