/*
 * Formats bytes, line tags and numbers for event lines, and writes each line to standard output as
 * UTF-8 in one fwrite with a flush.
 */
#include "eventlog.h"

#include <cstdio>

namespace zlksim {

void Emit(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString Printable(QByteArrayView bytes) {
    QString text;
    for (char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        // With the backslash escaped as well, the typed text \x41 shows as \x5Cx41 and can't be
        // taken for an escaped byte.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\')
            text.append(QChar(byte));
        else
            text.append(QStringLiteral("\\x") +
                        QStringLiteral("%1").arg(byte, 2, 16, QChar(u'0')).toUpper());
    }
    return text;
}

QString LineTag(qsizetype number, qsizetype lines) {
    return lines == 1 ? QString() : QStringLiteral("line=%1 ").arg(number);
}

QString Hex32(quint32 value) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 8, 16, QChar(u'0')).toUpper();
}

} // namespace zlksim
