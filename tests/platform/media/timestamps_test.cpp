/*
 * Checks conversion between seconds and integer ticks of a rational time base, and the rounding of
 * requested times to multiples of 1/600 s. Infinite or huge times saturate at 2^62 ticks either
 * way, while NaN throws from toTimestamp but passes through onMediaGrid.
 */
#include "platform/media/timestamps.h"

#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include "platform/system/failure.h"

TEST(Timestamps, SecondsBecomeStreamTicks) {
    EXPECT_EQ(media::toTimestamp(2.5, {1, 600}), 1500);
    EXPECT_EQ(media::toTimestamp(1.0 / 30, {1, 90000}), 3000);
    EXPECT_EQ(media::toTimestamp(-0.5, {1, 1000}), -500);
    // A tick lasts 1001/30000 s, so 1.001 s is 1.001 * 30000 / 1001 = 30 ticks.
    EXPECT_EQ(media::toTimestamp(1.001, {1001, 30000}), 30);
}

TEST(Timestamps, HugeTimesClampInsteadOfOverflowing) {
    constexpr std::int64_t limit = std::int64_t{1} << 62;
    EXPECT_EQ(media::toTimestamp(INFINITY, {1, 90000}), limit);
    EXPECT_EQ(media::toTimestamp(-INFINITY, {1, 90000}), -limit);
    EXPECT_EQ(media::toTimestamp(1e300, {1, 90000}), limit);
    EXPECT_EQ(media::toTimestamp(-1e300, {1, 1}), -limit);
    EXPECT_THROW(media::toTimestamp(NAN, {1, 600}), Failure);
}

TEST(Timestamps, RequestedTimesLieOnTheSixHundredthGrid) {
    EXPECT_EQ(media::onMediaGrid(1.0 / 3), 200.0 / 600);
    // 0.0334 * 600 = 20.04, which rounds to 20.
    EXPECT_EQ(media::onMediaGrid(0.0334), 20.0 / 600);
    EXPECT_EQ(media::onMediaGrid(INFINITY), INFINITY);
    EXPECT_TRUE(std::isnan(media::onMediaGrid(NAN)));
    EXPECT_TRUE(std::isnan(media::toSeconds(AV_NOPTS_VALUE, {1, 600})));
    EXPECT_EQ(media::toSeconds(1500, {1, 600}), 2.5);
}
