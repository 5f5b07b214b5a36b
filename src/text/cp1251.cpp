/*
 * Converts between QString and Windows-1251 one QChar at a time: ASCII maps to itself, the letters
 * А..я by a fixed offset, and the rest through kHigh, which is searched when encoding and indexed
 * when decoding.
 */
#include "text/cp1251.h"

#include <array>

namespace text {
namespace {

// Unicode code points of the bytes 0x80..0xFF; 0 marks the one unassigned byte (0x98).
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

} // namespace

char ToCp1251Byte(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80)
        return static_cast<char>(u);
    // Ж (U+0416) gives 0xC6. The run has to be handled here because kHigh holds only zeros from
    // 0xC0 up.
    if (u >= 0x0410 && u <= 0x044F) // А..я are one run from 0xC0
        return static_cast<char>(0xC0 + (u - 0x0410));
    // Ё (U+0401) is found at index 0x28 and so gives 0xA8.
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == u && u != 0)
            return static_cast<char>(0x80 + i);
    return '?';
}

QByteArray ToCp1251(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text)
        out.append(ToCp1251Byte(c));
    return out;
}

// Byte 0x98 becomes U+FFFD, which ToCp1251 would write as "?", so that one byte does not survive a
// round trip.
QString FromCp1251(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out.append(QChar(b));
        else if (b >= 0xC0)
            out.append(QChar(char16_t(0x0410 + (b - 0xC0))));
        else
            out.append(kHigh[b - 0x80] ? QChar(kHigh[b - 0x80]) : QChar(0xFFFD));
    }
    return out;
}

} // namespace text
