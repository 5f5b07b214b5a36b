/*
 * Runs a whole block through the table-driven CRC; empty input yields 0xFFFF.
 */
#include "exlink/crc16.h"

namespace exlink {

quint16 Crc16(QByteArrayView bytes) {
    return Crc16Run(kCrcPreset, reinterpret_cast<const quint8*>(bytes.data()), bytes.size());
}

} // namespace exlink
