// CRC-16 check values and the byte layout of every frame.
#include "exlink/crc16.h"
#include "exlink/frames.h"

#include <gtest/gtest.h>

using namespace exlink;

namespace {

TEST(Crc16, CheckValues) {
    const std::pair<QByteArray, quint16> cases[] = {
        {"123456789", 0xA69D}, {"O", 0xE1BF}, {"E", 0xE1B5}, {"P", 0xE1A0}, {"S", 0xE1A3},
    };
    for (const auto& [bytes, crc] : cases) {
        EXPECT_EQ(Crc16(bytes), crc) << bytes.constData();
        Crc16Register reg;
        reg.Crc16Reset();
        for (char b : bytes)
            reg.Crc16Update(static_cast<quint8>(b));
        EXPECT_EQ(reg.Value(), crc) << bytes.constData();
    }
    EXPECT_EQ(WithCrc("123456789").right(2), QByteArray("\x9D\xA6"));
}

TEST(Frames, Replies) {
    EXPECT_EQ(OkReply(), QByteArray("\x4F\xBF\xE1"));
    EXPECT_EQ(ErrorReply(), QByteArray("\x45\xB5\xE1"));
}

TEST(Frames, CommandFrameIsLetterPasswordCrc) {
    const QByteArray p = CommandFrame('P', "AB12CD");
    ASSERT_EQ(p.size(), 9);
    EXPECT_EQ(p.left(7), QByteArray("PAB12CD"));
    const quint16 crc = Crc16("PAB12CD");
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
    const QByteArray expected("P\x34\x12\x0C\x01\x80\x07\x03\x05\x09\x04\x07\x03\x01\x08\x00"
                              "\x03\x00\x45\x00\xD4\xC3\xB2\xA1\x02",
                              25);
    EXPECT_EQ(s.left(25), expected);
    EXPECT_EQ(s.mid(25, 10), QByteArray(10, '\0'));
    const quint16 crc = Crc16(s.left(35));
    EXPECT_EQ(static_cast<quint8>(s[35]), crc & 0xFF);
    EXPECT_EQ(static_cast<quint8>(s[36]), crc >> 8);
}

} // namespace
