/*
 * Adds up the digits in 64 bits and narrows to 32 only after a range check; a malformed text, a
 * lone sign included, gives nullopt.
 */
#include "text/number.h"

namespace text {

std::optional<qint32> ReadDecimal(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Stops long before qint64 could overflow, yet lets 2147483648 pass: with a minus sign it
        // is INT32_MIN.
        if (value > qint64(1) << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<qint32>(value);
}

} // namespace text
