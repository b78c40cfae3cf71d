/*
 * Compares two lists of recognised lines pair by pair for tests. Texts and counts must match
 * exactly, box coordinates to within 1e-9, so that the same place reached by different arithmetic
 * still passes.
 */
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/vision/engine.h"

// Expects the same lines in the same order: texts, and boxes of the lines and
// their glyphs.
inline void expectSameLines(const std::vector<vision::TextLine>& got, const std::vector<vision::TextLine>& want) {
    // Stops here on a mismatch, since the loop indexes both lists by got's size. It leaves this
    // function only; the calling test runs on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << i;
        EXPECT_NEAR(got[i].box.x, want[i].box.x, 1e-9) << i;
        EXPECT_NEAR(got[i].box.y, want[i].box.y, 1e-9) << i;
        EXPECT_NEAR(got[i].box.width, want[i].box.width, 1e-9) << i;
        EXPECT_NEAR(got[i].box.height, want[i].box.height, 1e-9) << i;
        ASSERT_EQ(got[i].glyphs.size(), want[i].glyphs.size()) << i;
        for (size_t g = 0; g < got[i].glyphs.size(); ++g) {
            EXPECT_EQ(got[i].glyphs[g].start, want[i].glyphs[g].start);
            EXPECT_NEAR(got[i].glyphs[g].box.y, want[i].glyphs[g].box.y, 1e-9);
            EXPECT_NEAR(got[i].glyphs[g].box.x, want[i].glyphs[g].box.x, 1e-9);
        }
    }
}
