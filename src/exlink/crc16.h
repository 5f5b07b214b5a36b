#pragma once
// CRC-16 of the exchange link: polynomial 0x1021, register preset to 0xFFFF,
// data bits shifted in most significant bit first, no reflection, no final
// XOR and no augmentation. A frame's CRC is the register right after its last
// covered byte; it is sent low byte first. (So it is neither CRC-16/CCITT-FALSE
// nor AUG-CCITT: the latter would need two more zero bytes fed in.)
//
// Check values: "123456789" -> 0xA69D, "O" -> 0xE1BF, "E" -> 0xE1B5,
// "P" -> 0xE1A0, "S" -> 0xE1A3.

#include <QByteArrayView>
#include <QtGlobal>

namespace exlink {

inline constexpr quint16 kCrcPreset = 0xFFFF;
inline constexpr quint16 kCrcPolynomial = 0x1021;

// One byte into `reg`: for each bit, most significant first, remember bit 15,
// shift left taking the data bit into bit 0, XOR the polynomial when the
// remembered bit was 1.
constexpr quint16 Crc16Step(quint16 reg, quint8 byte) {
    for (int bit = 7; bit >= 0; --bit) {
        const bool top = reg & 0x8000;
        reg = static_cast<quint16>((reg << 1) | ((byte >> bit) & 1));
        if (top)
            reg ^= kCrcPolynomial;
    }
    return reg;
}

// The CRC of `bytes` from the preset.
quint16 Crc16(QByteArrayView bytes);

// The register the station's link code shares: reset, update, read.
class Crc16Register {
  public:
    void Crc16Reset() { m_value = kCrcPreset; }
    void Crc16Update(quint8 byte) { m_value = Crc16Step(m_value, byte); }
    quint16 Value() const { return m_value; }
    void Load(quint16 value) { m_value = value; }

  private:
    quint16 m_value = kCrcPreset;
};

} // namespace exlink
