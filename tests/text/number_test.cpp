// The one rule by which every number in a setting or a passport is read.
#include "text/number.h"

#include <gtest/gtest.h>

#include <optional>

// Results are compared as optionals, so a refused text must give nullopt and not 0: "-0" reads as
// 0, while "-" gives nothing. The bounds are tried from both sides: 2147483647 is read, 2147483648
// is not. Digits from other scripts are refused, even when an ASCII digit follows them.
TEST(ReadDecimal, SignAndDigitsOnlyWithinSigned32Bits) {
    const std::pair<QString, std::optional<qint32>> cases[] = {
        {"0", 0},
        {"5", 5},
        {"+5", 5},
        {"-5", -5},
        {"007", 7},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5a", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"1.0", std::nullopt},
        {QString::fromUtf8("٣"), std::nullopt},  // Arabic-Indic three
        {QString::fromUtf8("５"), std::nullopt}, // fullwidth five
        {QString::fromUtf8("１2"), std::nullopt},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(text::ReadDecimal(in), out) << in.toStdString();
}
