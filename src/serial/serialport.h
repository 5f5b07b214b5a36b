#pragma once
// The one serial port of the station, and the only code that touches it.
//
// Rules of this module:
// - PortHandle is the file descriptor of the open device, -1 when no port is
//   open, or kSimulatedHandle for the simulated port. A port counts as open
//   when PortHandle > 0, so the simulated port counts as open.
// - A name holding "<" or ">" anywhere opens the simulated port: nothing is
//   sent, nothing ever arrives, and PortClose leaves it open until the next
//   PortOpen replaces it.
// - "COMn" (any letter case, n from 1 up) opens /dev/ttyS(n-1), the way the
//   Windows emulation layers map them; every other name opens as a device
//   path exactly as given (/dev/ttyUSB0, a pseudo-terminal ...).
// - Failures are never reported from here: callers test PortHandle.
// - The main thread opens, sets up, writes, switches the lines and closes;
//   the reader thread only calls WaitReadable and PortRead. PortClose marks
//   the port closed first, ends a wait under way and then waits for a read
//   under way (at most one read time-out) before it closes the descriptor, so
//   a reader never reads a descriptor number that has been closed or handed
//   out again.
// - A device that has gone (a USB adapter pulled out, the far end of a
//   pseudo-terminal closed) is hung up: its reads return nothing at once.
//   PortRead counts such a read as failed, like one that fails outright, and
//   FailedReads() tells how many failed in a row, so the station can notice a
//   dead line and reopen it.

#include "serial/line.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>

namespace serial {

using namespace std::chrono_literals;

inline constexpr int kSimulatedHandle = 999999;

enum class Parity : quint8 {
    None = 0,
    Odd = 1,
    Even = 2,
};
inline constexpr int kMaxWrite = 1001;      // longer data is dropped whole
inline constexpr auto kReadTimeout = 100ms; // silence after which a read returns 0

class Port : public Line {
  public:
    Port();
    ~Port() override;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // The serial ports the system knows, by device path.
    void PortList();
    // Closes the present port, then opens `name`.
    void PortOpen(const QString& name);
    // Closes a real port; a closed or simulated port is left as it is.
    void PortClose();
    // Speed, 8 data bits, `parity`, 1 stop bit, no flow
    // control, raw bytes, read time-outs; then DTR and RTS re-applied as remembered.
    void PortSetup(int baudRate, Parity parity);
    void PortSetDtr(bool on) override;
    void PortSetRts(bool on);
    // Sends 1 to kMaxWrite bytes in one write; anything else is not sent.
    void PortWrite(const QByteArray& data) override;
    // One read of at most `count` bytes: returns at once with what is buffered,
    // else waits up to kReadTimeout for the first byte. Returns the number read,
    // 0 after the time-out, -1 when the read failed, the device is hung up or no
    // port is open.
    int PortRead(char* buffer, int count);
    // The reader thread, before PortRead: waits until the open device has
    // bytes for it (or is hung up or failing), so that an idle line costs the
    // reader no wake-up at all, not one a read time-out. Ends on WakeReader()
    // and when the port is closed meanwhile. True when a read is worth trying:
    // also at once for no port and the simulated port (PortRead answers at
    // once then); false after a wake.
    bool WaitReadable();
    // Ends a WaitReadable under way (or the next one) early: any thread.
    void WakeReader();
    // Reads of the open device in a row that failed or found it hung up, since
    // the last read that worked or the last PortOpen.
    int FailedReads() const { return m_failedReads.load(); }

    int PortHandle() const { return m_handle.load(); }
    bool IsOpen() const override { return PortHandle() > 0; }
    bool IsSimulated() const override { return PortHandle() == kSimulatedHandle; }
    bool DtrState() const { return m_dtr; }
    bool RtsState() const { return m_rts; }
    const QStringList& PortNames() const { return m_portNames; }

    // The device path a port name opens.
    static QString DevicePath(const QString& name);
    // True when `name` selects the simulated port.
    static bool IsSimulatedName(const QString& name);

  private:
    bool IsRealOpen() const;

    std::atomic<int> m_handle{-1};
    std::atomic<int> m_failedReads{0};
    bool m_dtr = false;
    bool m_rts = false;
    QStringList m_portNames;
    std::mutex m_readMutex; // held by PortRead and WaitReadable while they run
    int m_wakeFd = -1;      // event counter that ends a WaitReadable
};

} // namespace serial
