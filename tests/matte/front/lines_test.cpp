/*
 * Checks the text of progress lines and the three-decimal format, above all for values outside the
 * normal range: progress is held between 0 and 1 with NaN as 0, while fixed3 prints what it is
 * given.
 */
#include "matte/front/lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/system/format.h"

TEST(ProgressLine, ClampsToZeroOne) {
    // The double nearest 0.0005 lies slightly above it, so it rounds up to 0.001. Negative zero
    // must not print a minus sign.
    const struct {
        double fraction;
        const char* line;
    } cases[] = {
        {0.25, "progress 0.250"}, {1, "progress 1.000"},     {-0.5, "progress 0.000"},
        {1.7, "progress 1.000"},  {NAN, "progress 0.000"},   {-NAN, "progress 0.000"},
        {0.0005, "progress 0.001"}, {-0.0, "progress 0.000"},
        {std::numeric_limits<double>::infinity(), "progress 1.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(Matte::progressLine(c.fraction), c.line) << c.fraction;
}

TEST(Fixed3, PrintsNanWithoutASign) {
    EXPECT_EQ(fixed3(0.0 / std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(fixed3(-std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(fixed3(2.5), "2.500");
    EXPECT_EQ(fixed3(-std::numeric_limits<double>::infinity()), "-inf");
    // 301 digits, the point and three decimals make 305 characters, so no fixed small buffer may
    // cut the text.
    EXPECT_EQ(fixed3(1e300).size(), 305u);
}
