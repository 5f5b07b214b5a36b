#pragma once
// A serial line that records what is sent on it and how DTR is switched, in
// place of the port, for tests of the code above the port.

#include "serial/line.h"

#include <QByteArray>
#include <QStringList>

namespace testsupport {

class LineRecorder : public serial::Line {
  public:
    bool open = true;
    bool simulated = false;
    // Every write in order, and the DTR switches as "DTR on" / "DTR off".
    QList<QByteArray> writes;
    QStringList dtr;

    bool IsOpen() const override { return open; }
    bool IsSimulated() const override { return simulated; }
    void PortWrite(const QByteArray& data) override {
        if (open && !simulated)
            writes << data;
    }
    void PortSetDtr(bool on) override {
        dtr << (on ? QStringLiteral("DTR on") : QStringLiteral("DTR off"));
    }

    // Everything written since the last call, joined.
    QByteArray TakeSent() {
        QByteArray all;
        for (const QByteArray& w : writes)
            all += w;
        writes.clear();
        return all;
    }
};

} // namespace testsupport
