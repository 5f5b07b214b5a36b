#pragma once
// What the modem dialogue and the exchange link need of the serial line: to
// know whether it is open, to send bytes and to switch DTR. The port
// implements it; tests put a recorder in its place.

#include <QByteArray>

namespace serial {

class Line {
  public:
    virtual ~Line() = default;
    // A port is open (the simulated port counts as open).
    virtual bool IsOpen() const = 0;
    // The simulated port is open: nothing is sent, nothing ever arrives.
    virtual bool IsSimulated() const = 0;
    virtual void PortWrite(const QByteArray& data) = 0;
    virtual void PortSetDtr(bool on) = 0;
};

} // namespace serial
