#pragma once
// Frames of the exchange link. Every frame starts with one ASCII capital
// letter and ends with the CRC-16 of all bytes before it, low byte first.
//
//   CommandFrame  centre -> unit  'P' or 'S', 6 password bytes, CRC      9 bytes
//   OkReply       unit -> centre  'O', CRC (always 4F BF E1)              3 bytes
//   ErrorReply    unit -> centre  'E', CRC (always 45 B5 E1)              3 bytes
//   StatusFrame   unit -> centre  'P', 34 bytes of status, CRC           37 bytes
//
// StatusFrame offsets (multi-byte numbers little-endian):
//    1  serial (16 bit)         3  version        4  password status (0 = accepted)
//    5  clock status (0x80 = good)   6..10  unit clock: year%100, month, day, hour, minute
//   11..15 working since, same layout   16  restarts   17  unused
//   18  history top low (bits 0-6)     19  history top high (bits 0-5)
//   20  sensor word (32 bit)           24  modification code   25..34 unused

#include <QByteArray>
#include <QString>

#include <array>

namespace exlink {

inline constexpr int kCommandFrameSize = 9;
inline constexpr int kReplySize = 3;
inline constexpr int kStatusFrameSize = 37;
inline constexpr int kPasswordSize = 6;

// A frame: `body` followed by its CRC, low byte first.
QByteArray WithCrc(const QByteArray& body);

// 'P' or 'S' with the six password bytes.
QByteArray CommandFrame(char letter, const QByteArray& password);
QByteArray OkReply();
QByteArray ErrorReply();

// A clock field: year of the century, month, day, hour, minute.
struct UnitTime {
    quint8 year = 0, month = 1, day = 1, hour = 0, minute = 0;
};

struct StatusFields {
    quint16 serial = 0;
    quint8 version = 0;
    quint8 passwordStatus = 0; // 0 = accepted
    quint8 clockStatus = 0x80; // 0x80 = good
    UnitTime clock;
    UnitTime workingSince;
    quint8 restarts = 0;
    quint8 historyLow = 0;
    quint8 historyHigh = 0;
    quint32 sensorWord = 0;
    quint8 modification = 1;
};

QByteArray StatusFrame(const StatusFields& f);

} // namespace exlink
