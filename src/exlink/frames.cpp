/*
 * Builds the link's frames and decodes status frames: the builders finish in WithCrc, and both
 * status directions pass StatusLayout a lambda that moves one field to or from its bytes.
 */
#include "exlink/frames.h"

#include "exlink/crc16.h"

#include <type_traits>

namespace exlink {

QByteArray WithCrc(const QByteArray& body) {
    const quint16 crc = Crc16(body);
    QByteArray frame = body;
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

QByteArray CommandFrame(char letter, const QByteArray& password) {
    QByteArray body(1, letter);
    // Cut, then padded with zero bytes: a password of 4 gains two, one of 8 loses two, so the
    // frame keeps its 9 bytes.
    body.append(password.left(kPasswordSize).leftJustified(kPasswordSize, '\0'));
    return WithCrc(body);
}

QByteArray OkReply() {
    return WithCrc("O");
}
QByteArray ErrorReply() {
    return WithCrc("E");
}

QByteArray StatusFrame(const StatusFields& f) {
    // Offsets without a field, such as 17, stay zero.
    QByteArray body(kStatusFrameSize - 2, '\0');
    body[0] = 'P';
    StatusLayout(f, [&body](int at, auto value) {
        for (int i = 0; i < int(sizeof value); ++i)
            body[at + i] = static_cast<char>((quint32(value) >> (8 * i)) & 0xFF);
    });
    return WithCrc(body);
}

StatusFields DecodeStatusFrame(const StatusBody& body) {
    StatusFields f;
    StatusLayout(f, [&body](int at, auto& value) {
        using Value = std::remove_reference_t<decltype(value)>;
        quint32 bytes = 0;
        // Highest byte first, so 34 12 gives 0x1234; at - 1 because body lacks the letter.
        for (int i = int(sizeof value) - 1; i >= 0; --i)
            bytes = (bytes << 8) | body[static_cast<std::size_t>(at - 1 + i)];
        value = static_cast<Value>(bytes);
    });
    return f;
}

} // namespace exlink
