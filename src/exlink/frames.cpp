#include "exlink/frames.h"

#include "exlink/crc16.h"

namespace exlink {
namespace {

void PutTime(QByteArray& frame, int at, const UnitTime& t) {
    frame[at] = static_cast<char>(t.year);
    frame[at + 1] = static_cast<char>(t.month);
    frame[at + 2] = static_cast<char>(t.day);
    frame[at + 3] = static_cast<char>(t.hour);
    frame[at + 4] = static_cast<char>(t.minute);
}

} // namespace

QByteArray WithCrc(const QByteArray& body) {
    const quint16 crc = Crc16(body);
    QByteArray frame = body;
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

QByteArray CommandFrame(char letter, const QByteArray& password) {
    QByteArray body(1, letter);
    body.append(password.left(kPasswordSize).leftJustified(kPasswordSize, '\0'));
    return WithCrc(body);
}

QByteArray OkReply() { return WithCrc("O"); }
QByteArray ErrorReply() { return WithCrc("E"); }

QByteArray StatusFrame(const StatusFields& f) {
    QByteArray body(kStatusFrameSize - 2, '\0');
    body[0] = 'P';
    body[1] = static_cast<char>(f.serial & 0xFF);
    body[2] = static_cast<char>(f.serial >> 8);
    body[3] = static_cast<char>(f.version);
    body[4] = static_cast<char>(f.passwordStatus);
    body[5] = static_cast<char>(f.clockStatus);
    PutTime(body, 6, f.clock);
    PutTime(body, 11, f.workingSince);
    body[16] = static_cast<char>(f.restarts);
    body[18] = static_cast<char>(f.historyLow);
    body[19] = static_cast<char>(f.historyHigh);
    for (int i = 0; i < 4; ++i)
        body[20 + i] = static_cast<char>((f.sensorWord >> (8 * i)) & 0xFF);
    body[24] = static_cast<char>(f.modification);
    return WithCrc(body);
}

} // namespace exlink
