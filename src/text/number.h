#pragma once
// Settings and passports are texts converted where they are used. A text
// "reads as a decimal integer" when it is an optional sign followed by one or
// more decimal digits, nothing else (no blanks), within signed 32 bits.

#include <QString>

#include <optional>

namespace text {

std::optional<qint32> ReadDecimal(const QString& text);

} // namespace text
