/*
 * Checks the three steps behind the faces mode without any video: which moments are looked at,
 * which of several faces is kept and how it is written as a record. Each works on plain values, so
 * edge cases such as infinite durations and faces of equal size can be given directly.
 */
#include "matte/sampling/faces.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Matte;

TEST(FaceMoments, RunningSumsBelowTheDuration) {
    EXPECT_EQ(faceMoments(1.0, 0.25), (std::vector<double>{0, 0.25, 0.5, 0.75}));
    EXPECT_EQ(faceMoments(0.1, 0.25), (std::vector<double>{0}));
    EXPECT_EQ(faceMoments(1.0, 2), (std::vector<double>{0}));
    // Zero is always the first moment; the next sum is infinite and no longer below the duration.
    EXPECT_EQ(faceMoments(1.0, INFINITY), (std::vector<double>{0}));
    std::vector<double> tenths = faceMoments(0.5, 0.1);
    ASSERT_EQ(tenths.size(), 5u);
    // The sum is 0.30000000000000004 and not 0.3. Exact comparison pins that moments are added up,
    // not multiplied out.
    EXPECT_EQ(tenths[3], 0.1 + 0.1 + 0.1);
    EXPECT_NE(tenths[3], 0.3);
    for (double duration : {0.0, -1.0, double(NAN), double(INFINITY), -double(INFINITY)})
        EXPECT_TRUE(faceMoments(duration, 0.25).empty()) << duration;
}

TEST(LargestFace, StrictlyLargerReplacesSoTheFirstWinsTies) {
    EXPECT_FALSE(largestFace({}));
    // The first and third have the same size in different places, so a tie shows which one was
    // kept.
    vision::Rect small{0.1, 0.1, 0.2, 0.2}, large{0.5, 0.5, 0.3, 0.3}, same{0.6, 0.1, 0.2, 0.2};
    EXPECT_EQ(largestFace({small, large}), large);
    EXPECT_EQ(largestFace({large, small}), large);
    EXPECT_EQ(largestFace({small, same}), small);
    EXPECT_EQ(largestFace({same, small}), same);
}

TEST(FaceRecord, CentreFromTheTopLeft) {
    // The box is measured from the bottom left: its centre is 0.2 + 0.1 = 0.3 across and 0.6 +
    // 0.15 = 0.75 up, which is 0.25 from the top.
    nlohmann::json record = faceRecord(1.5, {0.2, 0.6, 0.2, 0.3});
    EXPECT_EQ(record["t"], 1.5);
    EXPECT_DOUBLE_EQ(record["x"].get<double>(), 0.3);
    EXPECT_DOUBLE_EQ(record["y"].get<double>(), 0.25);
    EXPECT_DOUBLE_EQ(record["w"].get<double>(), 0.2);
    EXPECT_DOUBLE_EQ(record["h"].get<double>(), 0.3);
    EXPECT_EQ(record.size(), 5u);
}
