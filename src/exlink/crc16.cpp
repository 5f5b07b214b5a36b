#include "exlink/crc16.h"

namespace exlink {

quint16 Crc16(QByteArrayView bytes) {
    quint16 reg = kCrcPreset;
    for (char b : bytes)
        reg = Crc16Step(reg, static_cast<quint8>(b));
    return reg;
}

} // namespace exlink
