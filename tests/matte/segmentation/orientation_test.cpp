/*
 * Checks that a track's matrix gives a turned orientation only on an exact match, with 1 for the
 * rest, and that inverse undoes an orientation.
 */
#include "matte/segmentation/orientation.h"

#include <gtest/gtest.h>

TEST(MatteOrientation, TrackTransformsByExactMatch) {
    // Translation is ignored and -0.0 equals 0, but 0.9999, a scale of 2 or a mirror falls back to
    // 1.
    struct Case {
        media::Transform transform;
        int orientation;
    } cases[] = {
        {{0, 1, -1, 0, 0, 0}, 6},       {{0, 1, -1, 0, 1080, 0}, 6},  {{-0.0, 1, -1, -0.0, 0, 0}, 6},
        {{0, -1, 1, 0, 0, 1920}, 8},    {{-1, 0, 0, -1, 1920, 1080}, 3}, {{1, 0, 0, 1, 0, 0}, 1},
        {{0, 2, -2, 0, 0, 0}, 1},       {{-1, 0, 0, 1, 0, 0}, 1},     {{1, 0, 0, -1, 0, 0}, 1},
        {{0, 1, 1, 0, 0, 0}, 1},        {{0, 0.9999, -1, 0, 0, 0}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Matte::orientation(c.transform), c.orientation)
            << c.transform.a << " " << c.transform.b << " " << c.transform.c << " " << c.transform.d;
}

TEST(MatteOrientation, InverseSwapsTheQuarterTurns) {
    // Mirrors and the half turn undo themselves; 6 and 8 are opposite quarter turns.
    for (int o : {1, 2, 3, 4, 5, 7}) EXPECT_EQ(Matte::inverse(o), o);
    EXPECT_EQ(Matte::inverse(6), 8);
    EXPECT_EQ(Matte::inverse(8), 6);
}
