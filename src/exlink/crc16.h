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

#include <array>
#include <cstddef>

namespace exlink {

inline constexpr quint16 kCrcPreset = 0xFFFF;
inline constexpr quint16 kCrcPolynomial = 0x1021;

// The register after one byte, one bit at a time: for each bit, most
// significant first, remember bit 15, shift left taking the data bit into
// bit 0, XOR the polynomial when the remembered bit was 1. This is the
// definition; the station runs the table below.
constexpr quint16 Crc16BitStep(quint16 reg, quint8 byte) {
    for (int bit = 7; bit >= 0; --bit) {
        const bool top = reg & 0x8000;
        reg = static_cast<quint16>((reg << 1) | ((byte >> bit) & 1));
        if (top)
            reg ^= kCrcPolynomial;
    }
    return reg;
}

// The step is linear: the eight feedbacks of a byte depend on the register's
// high byte alone, and the low byte and the data byte are only shifted up. So
// the high byte's share is looked up (what eight steps make of it with a zero
// data byte) and the rest is one shift.
inline constexpr auto kCrcTable = [] {
    std::array<quint16, 256> table{};
    for (int high = 0; high < 256; ++high)
        table[static_cast<std::size_t>(high)] = Crc16BitStep(static_cast<quint16>(high << 8), 0);
    return table;
}();

// One byte into `reg`, as Crc16BitStep.
constexpr quint16 Crc16Step(quint16 reg, quint8 byte) {
    return static_cast<quint16>(((reg << 8) | byte) ^ kCrcTable[reg >> 8]);
}

// Two steps with zero data bytes from a register whose low byte is zero, by
// its high byte h: the first makes kCrcTable[h], the second shifts that up a
// byte and looks up its high byte. (The register's low byte takes one lookup,
// kCrcTable, after it is shifted up by the first step; the step being linear,
// the two shares add up by XOR.)
inline constexpr auto kCrcTable16 = [] {
    std::array<quint16, 256> table{};
    for (std::size_t high = 0; high < 256; ++high)
        table[high] =
            static_cast<quint16>((kCrcTable[high] << 8) ^ kCrcTable[kCrcTable[high] >> 8]);
    return table;
}();

// `size` bytes at `bytes` into `reg`, as Crc16Step byte after byte, but two
// bytes a step: the two lookups of a step don't wait for each other.
constexpr quint16 Crc16Run(quint16 reg, const quint8* bytes, qsizetype size) {
    qsizetype i = 0;
    for (; i + 1 < size; i += 2)
        reg = static_cast<quint16>(((bytes[i] << 8) | bytes[i + 1]) ^ kCrcTable16[reg >> 8] ^
                                   kCrcTable[reg & 0xFF]);
    if (i < size)
        reg = Crc16Step(reg, bytes[i]);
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
