#pragma once
// Frames of the exchange link. Every frame starts with one ASCII capital
// letter and ends with the CRC-16 of all bytes before it, low byte first.
//
//   CommandFrame  centre -> unit  'P' or 'S', 6 password bytes, CRC      9 bytes
//   OkReply       unit -> centre  'O', CRC (always 4F BF E1)              3 bytes
//   ErrorReply    unit -> centre  'E', CRC (always 45 B5 E1)              3 bytes
//   StatusFrame   unit -> centre  'P', 34 bytes of status, CRC           37 bytes
//
// The status frame's fields and their offsets are written once, in
// StatusLayout below; its encoder and its decoder both take them from there.

#include <QByteArray>
#include <QString>

#include <array>

namespace exlink {

inline constexpr int kCommandFrameSize = 9;
inline constexpr int kReplySize = 3;
inline constexpr int kStatusFrameSize = 37;
inline constexpr int kPasswordSize = 6;
// Status frame bytes after the letter, CRC low byte included: what the
// receiver keeps of a status frame before its last byte comes.
inline constexpr int kStatusBodySize = kStatusFrameSize - 2;

// The kept bytes of a status frame: frame offset k is body[k - 1].
using StatusBody = std::array<quint8, kStatusBodySize>;

// A frame: `body` followed by its CRC, low byte first.
QByteArray WithCrc(const QByteArray& body);

// 'P' or 'S' with the six password bytes.
QByteArray CommandFrame(char letter, const QByteArray& password);
QByteArray OkReply();
QByteArray ErrorReply();

// A clock field: year of the century, month, day, hour, minute, each byte the
// number itself (not BCD).
struct UnitTime {
    quint8 year = 0, month = 1, day = 1, hour = 0, minute = 0;
    bool operator==(const UnitTime&) const = default;
};

struct StatusFields {
    quint16 serial = 0; // of the alarm unit
    quint8 version = 0;
    quint8 passwordStatus = 0; // 0 = accepted
    quint8 clockStatus = 0x80; // 0x80 = good
    UnitTime clock;            // the unit's clock now
    UnitTime workingSince;
    quint8 restarts = 0;
    quint8 historyLow = 0;  // bits 0-6 used
    quint8 historyHigh = 0; // bits 0-5 used
    quint32 sensorWord = 0; // bit i: sensor i+1 now, bit 16+i: its "Макс" state
    quint8 modification = 1;
    bool operator==(const StatusFields&) const = default;
};

// The status frame's layout: field(offset, member) for every field, by frame
// offset (offset 0 is the letter 'P'). A field takes as many bytes as its
// type, little-endian; a clock field takes five, one per part. Offsets 17 and
// 25 to 34 mean nothing to the centre; 35 and 36 hold the CRC.
template <class Fields, class Field> void StatusLayout(Fields& f, Field field) {
    const auto time = [&field](int at, auto& t) {
        field(at, t.year);
        field(at + 1, t.month);
        field(at + 2, t.day);
        field(at + 3, t.hour);
        field(at + 4, t.minute);
    };
    field(1, f.serial);
    field(3, f.version);
    field(4, f.passwordStatus);
    field(5, f.clockStatus);
    time(6, f.clock);
    time(11, f.workingSince);
    field(16, f.restarts);
    field(18, f.historyLow);
    field(19, f.historyHigh);
    field(20, f.sensorWord);
    field(24, f.modification);
}

QByteArray StatusFrame(const StatusFields& f);

// The fields of a status frame from its kept bytes. Neither the letter nor
// the CRC is looked at: the receiver has checked them.
StatusFields DecodeStatusFrame(const StatusBody& body);

} // namespace exlink
