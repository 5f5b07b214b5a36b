// CRC-16 check values and the byte layout of every frame.
#include "exlink/crc16.h"
#include "exlink/frames.h"

#include <QList>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace exlink {

// Readable failures for the decoded fields.
void PrintTo(const UnitTime& t, std::ostream* os) {
    *os << int(t.year) << '-' << int(t.month) << '-' << int(t.day) << ' ' << int(t.hour) << ':'
        << int(t.minute);
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to live in the namespace
// of the type. The int casts make byte-sized fields print as numbers rather than characters, and
// std::dec undoes std::hex for what the stream prints next.
void PrintTo(const StatusFields& f, std::ostream* os) {
    *os << "{serial " << f.serial << ", version " << int(f.version) << ", password "
        << int(f.passwordStatus) << ", clock status " << int(f.clockStatus) << ", clock ";
    PrintTo(f.clock, os);
    *os << ", since ";
    PrintTo(f.workingSince, os);
    *os << ", restarts " << int(f.restarts) << ", history " << int(f.historyLow) << '/'
        << int(f.historyHigh) << ", sensors 0x" << std::hex << f.sensorWord << std::dec
        << ", modification " << int(f.modification) << '}';
}

} // namespace exlink

using namespace exlink;

namespace {

// The bytes the receiver keeps of a whole status frame: all but the letter and
// the CRC high byte.
StatusBody BodyOf(const QByteArray& frame) {
    StatusBody body{};
    // Frame offset k lands at body index k - 1, so offset 17 becomes body[16]. The frame must hold
    // at least kStatusBodySize + 1 bytes, as the loop doesn't check its length.
    for (int k = 1; k <= kStatusBodySize; ++k)
        body[static_cast<std::size_t>(k - 1)] = static_cast<quint8>(frame[k]);
    return body;
}

TEST(Crc16, CheckValues) {
    // The one-letter values can be followed by hand in BitwiseCrc: for "O" (0x4F) the register
    // goes 0xFFFF, 0xEFDF, 0xCF9E, 0x8F1D, 0x0E1B, 0x1C37, 0x386F, 0x70DF, 0xE1BF.
    const std::pair<QByteArray, quint16> cases[] = {
        {"123456789", 0xA69D}, {"O", 0xE1BF}, {"E", 0xE1B5}, {"P", 0xE1A0}, {"S", 0xE1A3},
    };
    for (const auto& [bytes, crc] : cases) {
        EXPECT_EQ(Crc16(bytes), crc) << bytes.constData();
        // Feeding the register byte by byte must end at the same value as the call over the whole
        // buffer.
        Crc16Register reg;
        reg.Crc16Reset();
        for (char b : bytes)
            reg.Crc16Update(static_cast<quint8>(b));
        EXPECT_EQ(reg.Value(), crc) << bytes.constData();
    }
    // The CRC is appended low byte first: 0xA69D goes out as 9D A6.
    EXPECT_EQ(WithCrc("123456789").right(2), QByteArray("\x9D\xA6"));
}

// The CRC as the link defines it, one bit at a time, kept here as the
// yardstick of the station's table-driven CRC.
quint16 BitwiseCrc(QByteArrayView bytes) {
    // With no input this start value is also the result, which the empty case below relies on.
    quint16 reg = 0xFFFF;
    for (char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        for (int bit = 7; bit >= 0; --bit) {
            // The top bit has to be read before the shift, which drops it; it decides whether the
            // polynomial is applied.
            const bool top = reg & 0x8000;
            // Message bits enter at the bottom, highest bit first, and no zero bits are appended
            // after the last one. CRC routines that mix each byte into the top of the register
            // give other values from the same start and polynomial.
            reg = static_cast<quint16>((reg << 1) | ((byte >> bit) & 1));
            if (top)
                reg ^= 0x1021;
        }
    }
    return reg;
}

TEST(Crc16, TheTableGivesTheBitwiseCrc) {
    StatusFields alarm;
    alarm.serial = 0xFFFF;
    alarm.sensorWord = 0xFFFF0000;
    // first(7) and first(35) cut the two CRC bytes off the frames, leaving just what their CRC is
    // computed over.
    QList<QByteArray> cases = {
        {},
        QByteArray(1, '\0'),
        QByteArray(1, '\xFF'),
        QByteArray(64, '\0'),
        QByteArray(64, '\xFF'),
        "PAB12CD",
        CommandFrame('S', QByteArray(6, '\0')).first(7),
        StatusFrame(StatusFields{}).first(35),
        StatusFrame(alarm).first(35),
    };
    // Every value of the register's high byte, and random bytes of every
    // length up to three frames.
    for (int b = 0; b < 256; ++b)
        cases << QByteArray(1, static_cast<char>(b)) + QByteArray(1, static_cast<char>(255 - b));
    // The fixed seed yields the same bytes in each run, so a failure can be repeated.
    QRandomGenerator random(37);
    for (int size = 1; size <= 3 * kStatusFrameSize; ++size) {
        QByteArray bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random.bounded(256));
        cases << bytes;
    }
    for (const QByteArray& bytes : cases) {
        const quint16 expected = BitwiseCrc(bytes);
        EXPECT_EQ(Crc16(bytes), expected) << bytes.toHex().constData();
        // A fresh register per case, reset before the first byte, keeps one case from affecting
        // the next.
        Crc16Register reg;
        reg.Crc16Reset();
        for (char b : bytes)
            reg.Crc16Update(static_cast<quint8>(b));
        EXPECT_EQ(reg.Value(), expected) << bytes.toHex().constData();
    }
}

TEST(Frames, Replies) {
    // The letter, then its CRC with the low byte first: 0xE1BF for 'O' becomes BF E1, and 0xE1B5
    // for 'E' below becomes B5 E1.
    EXPECT_EQ(OkReply(), QByteArray("\x4F\xBF\xE1"));
    EXPECT_EQ(ErrorReply(), QByteArray("\x45\xB5\xE1"));
}

TEST(Frames, CommandFrameIsLetterPasswordCrc) {
    const QByteArray p = CommandFrame('P', "AB12CD");
    // One letter, six password bytes and two CRC bytes. ASSERT rather than EXPECT, because the
    // lines below index up to p[8].
    ASSERT_EQ(p.size(), 9);
    EXPECT_EQ(p.left(7), QByteArray("PAB12CD"));
    const quint16 crc = Crc16("PAB12CD");
    // Without the cast a byte such as 0xE1 would compare as a negative number where char is
    // signed.
    EXPECT_EQ(static_cast<quint8>(p[7]), crc & 0xFF);
    EXPECT_EQ(static_cast<quint8>(p[8]), crc >> 8);
}

TEST(Frames, StatusFrameLayout) {
    StatusFields f;
    f.serial = 0x1234;
    f.version = 12;
    f.passwordStatus = 1;
    f.clockStatus = 0x80;
    f.clock = {7, 3, 5, 9, 4};
    f.workingSince = {7, 3, 1, 8, 0};
    f.restarts = 3;
    f.historyLow = 0x45;
    f.historyHigh = 0x00;
    f.sensorWord = 0xA1B2C3D4;
    f.modification = 2;
    const QByteArray s = StatusFrame(f);
    ASSERT_EQ(s.size(), 37);
    // By offset: 0 letter, 1-2 serial, 3 version, 4 password status, 5 clock status, 6-10 clock,
    // 11-15 working since, 16 restarts, 17 zero, 18 and 19 history low and high, 20-23 sensor
    // word, 24 modification. Words go low byte first, so 0x1234 is 34 12. The length 25 is given
    // because the text contains zero bytes, at which a plain conversion would stop.
    const QByteArray expected("P\x34\x12\x0C\x01\x80\x07\x03\x05\x09\x04\x07\x03\x01\x08\x00"
                              "\x03\x00\x45\x00\xD4\xC3\xB2\xA1\x02",
                              25);
    EXPECT_EQ(s.left(25), expected);
    EXPECT_EQ(s.mid(25, 10), QByteArray(10, '\0'));
    // The CRC covers the first 35 bytes, the ten zeros at 25 to 34 included.
    const quint16 crc = Crc16(s.left(35));
    EXPECT_EQ(static_cast<quint8>(s[35]), crc & 0xFF);
    EXPECT_EQ(static_cast<quint8>(s[36]), crc >> 8);

    // The decoder read by itself from the same bytes, with everything the
    // centre doesn't use (offset 17, 25 to 34, the CRC) set.
    QByteArray frame = expected + QByteArray(12, '\xFF');
    // The twelve appended bytes fill offsets 25 to 36; offset 17 lies inside `expected` and needs
    // setting by itself.
    frame[17] = '\xFF';
    EXPECT_EQ(DecodeStatusFrame(BodyOf(frame)), f);
}

// Every field, alone and at the ends of its range, comes back as it went out:
// a field written where the decoder doesn't look, or spilling into its
// neighbour, shows up as a difference.
TEST(Frames, StatusFieldsSurviveEncodingAndDecoding) {
    struct Case {
        const char* what;
        std::function<void(StatusFields&)> set;
    };
    // Serials 0x00FF and 0x0100 sit on either side of the byte boundary. A byte order reversed in
    // both encoder and decoder would still pass here; StatusFrameLayout is what pins the order on
    // the wire.
    const Case cases[] = {
        {"defaults", [](StatusFields&) {}},
        {"serial 0", [](StatusFields& f) { f.serial = 0; }},
        {"serial 0x00FF", [](StatusFields& f) { f.serial = 0x00FF; }},
        {"serial 0x0100", [](StatusFields& f) { f.serial = 0x0100; }},
        {"serial 0xFFFF", [](StatusFields& f) { f.serial = 0xFFFF; }},
        {"version 255", [](StatusFields& f) { f.version = 255; }},
        {"password refused", [](StatusFields& f) { f.passwordStatus = 0xFF; }},
        {"clock failed", [](StatusFields& f) { f.clockStatus = 0; }},
        {"clock status 0xFF", [](StatusFields& f) { f.clockStatus = 0xFF; }},
        {"clock 23:59 31.12.99",
         [](StatusFields& f) {
             f.clock = {99, 12, 31, 23, 59};
         }},
        {"clock all 0xFF",
         [](StatusFields& f) {
             // Not a possible date, yet it must come back unchanged: the bytes are carried without
             // a range check.
             f.clock = {255, 255, 255, 255, 255};
         }},
        {"working since 0:00 1.1.00",
         [](StatusFields& f) {
             f.workingSince = {0, 1, 1, 0, 0};
         }},
        {"working since all 0xFF",
         [](StatusFields& f) {
             f.workingSince = {255, 255, 255, 255, 255};
         }},
        {"restarts 255", [](StatusFields& f) { f.restarts = 255; }},
        {"history low 0xFF", [](StatusFields& f) { f.historyLow = 0xFF; }},
        {"history high 0xFF", [](StatusFields& f) { f.historyHigh = 0xFF; }},
        {"sensor word bit 0", [](StatusFields& f) { f.sensorWord = 0x00000001; }},
        {"sensor word bit 31", [](StatusFields& f) { f.sensorWord = 0x80000000; }},
        {"sensor word all set", [](StatusFields& f) { f.sensorWord = 0xFFFFFFFF; }},
        {"sensor word bytes in order", [](StatusFields& f) { f.sensorWord = 0x01020304; }},
        {"modification 0", [](StatusFields& f) { f.modification = 0; }},
        {"modification 255", [](StatusFields& f) { f.modification = 255; }},
        {"every field at once",
         [](StatusFields& f) {
             // From the version on, the single-byte fields all hold different values, so two of
             // them exchanged can't go unnoticed.
             f.serial = 0xFFFF;
             f.version = 0xFE;
             f.passwordStatus = 0xFD;
             f.clockStatus = 0xFC;
             f.clock = {0xFB, 0xFA, 0xF9, 0xF8, 0xF7};
             f.workingSince = {0xF6, 0xF5, 0xF4, 0xF3, 0xF2};
             f.restarts = 0xF1;
             f.historyLow = 0xF0;
             f.historyHigh = 0xEF;
             // The low byte 0xEE carries on the falling sequence, while the 0x80 on top sets the
             // highest bit.
             f.sensorWord = 0x80FFFFEE;
             f.modification = 0xED;
         }},
    };
    for (const Case& c : cases) {
        // Each case starts from the defaults, and the whole struct is compared at the end, so
        // damage to a field the case didn't touch shows too.
        StatusFields f;
        c.set(f);
        const QByteArray frame = StatusFrame(f);
        // Must hold before BodyOf indexes the frame, hence ASSERT.
        ASSERT_EQ(frame.size(), kStatusFrameSize) << c.what;
        EXPECT_EQ(frame[0], 'P') << c.what;
        EXPECT_EQ(DecodeStatusFrame(BodyOf(frame)), f) << c.what;
    }
}

} // namespace
