#pragma once
// Every event of the simulator is one line on standard output, written and
// flushed at once, so that a test or a field engineer can follow the line
// while it happens.

#include <QByteArrayView>
#include <QString>

namespace zlksim {

void Emit(const QString& line);

// Bytes as they may appear in an event line: printable ASCII as it is, any
// other byte (and the backslash) as \xHH.
QString Printable(QByteArrayView bytes);

// What begins the event lines of line `number` (from 1) of `lines`: "line=2 "
// among several, nothing on the only line.
QString LineTag(qsizetype number, qsizetype lines);

// A 32-bit value as event lines show it: 0x and 8 capital hexadecimal digits.
QString Hex32(quint32 value);

} // namespace zlksim
