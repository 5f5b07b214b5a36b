#pragma once
// A simulated alarm unit: what it reports in its status frame.

#include "exlink/frames.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace zlksim {

inline constexpr quint16 kMaxHistoryTop = 0x1FFF; // 7 low bits + 6 high bits

struct Unit {
    quint16 serial = 0;
    QByteArray password = "000000";
    quint8 modification = 1;
    quint8 version = 1;
    quint8 restarts = 0;
    quint16 historyTop = 0;
    quint32 sensorWord = 0;
    quint16 changingSensors = 0xFFFF; // the sensors an unattended call changes (bit n-1: sensor n)
    std::chrono::milliseconds clockOffset{0}; // the unit's clock minus the host's
    QDateTime workingSince;

    // The status frame fields at host time `hostNow`: password and clock
    // status say "accepted" and "good".
    exlink::StatusFields Status(const QDateTime& hostNow) const;
};

// A whole number, decimal or hexadecimal with 0x, at most `max`.
std::optional<quint64> ParseNumber(QStringView text, quint64 max);

// The unit described by `text` ("serial=1001,password=A1B2C3,word=0x0A"), the
// `number`-th (1-based) on the command line; a key not given keeps its default
// (serial 1000 + number, clock and working-since at `hostNow`). On failure
// `error` says why; it never holds the password.
std::optional<Unit> ParseUnit(const QString& text, int number, const QDateTime& hostNow,
                              QString& error);

} // namespace zlksim
