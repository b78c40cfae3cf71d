/*
 * Checks that readNumber takes a text only if all of it is a number, including hexadecimal,
 * infinity and NaN, and gives nothing for padding or trailing characters.
 */
#include "matte/front/number.h"

#include <gtest/gtest.h>

#include <cmath>

using Matte::readNumber;

TEST(ReadNumber, ReadsWholeCLocaleNumbers) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"2", 2},        {"-1.5", -1.5}, {"+.5", 0.5},       {"1e1", 10},
        {"0x1p-2", 0.25}, {"1e300", 1e300}, {"-0", -0.0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(readNumber(c.text).has_value()) << c.text;
        // Zero and negative zero compare equal, so the "-0" case checks the value but not the
        // sign.
        EXPECT_EQ(*readNumber(c.text), c.value) << c.text;
    }
    EXPECT_TRUE(std::isinf(*readNumber("inf")));
    EXPECT_TRUE(std::isinf(*readNumber("-Infinity")));
    EXPECT_TRUE(std::isnan(*readNumber("nan")));
    EXPECT_TRUE(std::isnan(*readNumber("NAN(123)")));
}

TEST(ReadNumber, RejectsPartialOrPaddedText) {
    for (const char* text : {"", " 1", "\t1", "\n1", "1 ", "1,5", "abc", "1.5x", "0x", ".", "-", "1e"})
        EXPECT_FALSE(readNumber(text).has_value()) << '"' << text << '"';
    // The view has length 3 and includes the zero byte, so reading must not end there and accept
    // "1". The literal is split because "\02" would be a single octal escape.
    EXPECT_FALSE(readNumber(std::string_view("1\0" "2", 3)).has_value());
}
