/*
 * Turns a unit's command-line text into a Unit, and a Unit into the field values of its status
 * frame. Parsing stops at the first bad item and returns nothing, with the reason in the error
 * text, so no half-filled unit gets out. The unit's clock is kept as an offset from host time:
 * ParseUnit works it out once and Status adds it to the host time of each request, so the
 * simulated clock runs on with the host's.
 */
#include "unit.h"

#include <QStringList>

#include <limits>

namespace zlksim {

namespace {

// The year keeps two digits (2031 becomes 31) and seconds are dropped, not rounded.
exlink::UnitTime ToUnitTime(const QDateTime& t) {
    const QDate d = t.date();
    const QTime h = t.time();
    return {static_cast<quint8>(d.year() % 100), static_cast<quint8>(d.month()),
            static_cast<quint8>(d.day()), static_cast<quint8>(h.hour()),
            static_cast<quint8>(h.minute())};
}

std::optional<QDateTime> ParseTime(const QString& text) {
    const QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    // One century only, because ToUnitTime reduces the year modulo 100: 1931 and 2031 would both
    // be sent as 31.
    if (!t.isValid() || t.date().year() < 2000 || t.date().year() > 2099)
        return std::nullopt;
    return t;
}

} // namespace

exlink::StatusFields Unit::Status(const QDateTime& hostNow) const {
    exlink::StatusFields f;
    f.serial = serial;
    f.version = version;
    f.passwordStatus = 0;
    f.clockStatus = 0x80;
    f.clock = ToUnitTime(hostNow.addMSecs(clockOffset.count()));
    f.workingSince = ToUnitTime(workingSince);
    f.restarts = restarts;
    // Thirteen bits split over two fields, seven low and six high: 300 (0x12C) gives low 44 and
    // high 2, and 2 * 128 + 44 is 300 again.
    f.historyLow = static_cast<quint8>(historyTop & 0x7F);
    f.historyHigh = static_cast<quint8>((historyTop >> 7) & 0x3F);
    f.sensorWord = sensorWord;
    f.modification = modification;
    return f;
}

// The limit is checked on the 64-bit value, so callers can narrow the result without losing bits:
// "0x1F" gives 31, while "256" with a limit of 255 gives nothing.
std::optional<quint64> ParseNumber(QStringView text, quint64 max) {
    bool ok = false;
    quint64 value = 0;
    // Not base 0: a leading zero must not turn "010" into octal.
    if (text.startsWith(u"0x", Qt::CaseInsensitive))
        value = text.sliced(2).toULongLong(&ok, 16);
    else
        value = text.toULongLong(&ok, 10);
    if (!ok || value > max)
        return std::nullopt;
    return value;
}

std::optional<Unit> ParseUnit(const QString& text, int number, const QDateTime& hostNow,
                              QString& error) {
    Unit unit;
    unit.serial = static_cast<quint16>(1000 + number);
    unit.workingSince = hostNow;

    // Shared by the one-byte keys; the field is written only on success. Key and value go into one
    // arg() call, which replaces both at once, so a percent marker typed in the value is not
    // expanded.
    const auto number8 = [&](const QString& key, const QString& value, quint8& into) {
        const auto n = ParseNumber(value, 0xFF);
        if (!n)
            error = QStringLiteral("unit %1: %2 must be 0..255, not \"%3\"")
                        .arg(number)
                        .arg(key, value);
        else
            into = static_cast<quint8>(*n);
        return n.has_value();
    };

    // Empty items are skipped, so a trailing or doubled comma does no harm. No value can contain a
    // comma, a password included.
    const QStringList items = text.split(u',', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Splits at the first equals sign, so the value itself may contain more of them.
        const qsizetype eq = items[i].indexOf(u'=');
        if (eq < 0) {
            // Not quoted: it could be a password with its key forgotten.
            error = QStringLiteral("unit %1: item %2 is not KEY=VALUE").arg(number).arg(i + 1);
            return std::nullopt;
        }
        const QString key = items[i].left(eq).trimmed().toLower();
        const QString value = items[i].mid(eq + 1).trimmed();
        if (key == u"serial") {
            const auto n = ParseNumber(value, std::numeric_limits<quint16>::max());
            if (!n || *n == 0) {
                error = QStringLiteral("unit %1: serial must be 1..65535, not \"%2\"")
                            .arg(number)
                            .arg(value);
                return std::nullopt;
            }
            unit.serial = static_cast<quint16>(*n);
        } else if (key == u"password") {
            const QByteArray bytes = value.toLatin1();
            if (bytes.size() != exlink::kPasswordSize || value.size() != exlink::kPasswordSize) {
                // Reports the length alone, to keep the password out of the message.
                error = QStringLiteral("unit %1: password must be %2 characters (got %3)")
                            .arg(number)
                            .arg(exlink::kPasswordSize)
                            .arg(value.size());
                return std::nullopt;
            }
            unit.password = bytes;
        } else if (key == u"mod") {
            if (!number8(key, value, unit.modification))
                return std::nullopt;
        } else if (key == u"version") {
            if (!number8(key, value, unit.version))
                return std::nullopt;
        } else if (key == u"restarts") {
            if (!number8(key, value, unit.restarts))
                return std::nullopt;
        } else if (key == u"history") {
            // The limit matches the 13 bits Status can send: 8192 would lose its top bit there and
            // be reported as 0.
            const auto n = ParseNumber(value, kMaxHistoryTop);
            if (!n) {
                error = QStringLiteral("unit %1: history must be 0..%2, not \"%3\"")
                            .arg(number)
                            .arg(kMaxHistoryTop)
                            .arg(value);
                return std::nullopt;
            }
            unit.historyTop = static_cast<quint16>(*n);
        } else if (key == u"word") {
            const auto n = ParseNumber(value, std::numeric_limits<quint32>::max());
            if (!n) {
                error = QStringLiteral("unit %1: word must be a 32-bit number, not \"%2\"")
                            .arg(number)
                            .arg(value);
                return std::nullopt;
            }
            unit.sensorWord = static_cast<quint32>(*n);
        } else if (key == u"sensors") {
            const auto n = ParseNumber(value, std::numeric_limits<quint16>::max());
            // Zero is refused because an unattended call must have at least one sensor to flip;
            // 0x0005 allows sensors 1 and 3.
            if (!n || *n == 0) {
                error = QStringLiteral("unit %1: sensors must be 1..0xFFFF, not \"%2\"")
                            .arg(number)
                            .arg(value);
                return std::nullopt;
            }
            unit.changingSensors = static_cast<quint16>(*n);
        } else if (key == u"clock" || key == u"since") {
            const auto t = ParseTime(value);
            if (!t) {
                error = QStringLiteral("unit %1: %2 must be YYYY-MM-DDTHH:MM (2000..2099), not "
                                       "\"%3\"")
                            .arg(number)
                            .arg(key, value);
                return std::nullopt;
            }
            if (key == u"clock")
                unit.clockOffset = std::chrono::milliseconds(hostNow.msecsTo(*t));
            else
                unit.workingSince = *t;
        } else {
            // A misspelt key is an error, not a silent default. Its value is left out of the
            // message, as it could be a password.
            error = QStringLiteral("unit %1: unknown key \"%2\"").arg(number).arg(key);
            return std::nullopt;
        }
    }
    return unit;
}

} // namespace zlksim
