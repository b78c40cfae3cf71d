#include "matte/screentext/change.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace TextReader;

namespace {

// A plane whose rows are wider than the picture, the padding filled with a
// value no sample may ever see.
cv::Mat paddedPlane(int width, int height, int padding, auto pixel) {
    cv::Mat storage(height, width + padding, CV_8UC1, cv::Scalar(255));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) storage.at<std::uint8_t>(y, x) = std::uint8_t(pixel(x, y));
    return storage(cv::Rect(0, 0, width, height));
}

// Rows of a page: values with no period, so only the true shift fits.
std::vector<float> page() {
    std::vector<float> p(profileRows);
    unsigned state = 12345;
    for (float& v : p) {
        state = state * 1103515245u + 12345u;
        v = 20.0f + float((state >> 16) % 200);
    }
    return p;
}

}  // namespace

TEST(ChangeGrid, SamplesTheTopLeftPixelOfEachCell) {
    cv::Mat plane = paddedPlane(1920, 1080, 64, [](int x, int y) { return (x * 7 + y * 3) % 251; });
    ASSERT_GT(plane.step[0], size_t(plane.cols));
    std::vector<std::uint8_t> cells = grid(plane);
    ASSERT_EQ(cells.size(), size_t(gridW * gridH));
    for (int i : {0, 1, 45, 89})
        for (int j : {0, 1, 80, 159})
            EXPECT_EQ(cells[i * gridW + j], (1920 * j / 160 * 7 + 1080 * i / 90 * 3) % 251) << i << "," << j;
}

TEST(ChangeGrid, SmallFramesRepeatRowsAndColumnsAndNeverReadThePadding) {
    // 100 × 50: row i samples y = 50·i/90, column j samples x = 100·j/160.
    cv::Mat plane = paddedPlane(100, 50, 16, [](int x, int y) { return x + 2 * y < 255 ? x + 2 * y : 0; });
    std::vector<std::uint8_t> cells = grid(plane);
    ASSERT_EQ(cells.size(), size_t(gridW * gridH));
    for (int i = 0; i < gridH; ++i)
        for (int j = 0; j < gridW; ++j) {
            int x = 100 * j / 160, y = 50 * i / 90;
            ASSERT_EQ(cells[i * gridW + j], x + 2 * y) << i << "," << j;
        }
    // A one-pixel frame fills every cell with its pixel.
    cv::Mat dot = paddedPlane(1, 1, 7, [](int, int) { return 42; });
    EXPECT_EQ(grid(dot), std::vector<std::uint8_t>(gridW * gridH, 42));
}

TEST(ChangeGrid, UnreachablePlaneGivesEmptyResults) {
    EXPECT_TRUE(grid(cv::Mat()).empty());
    EXPECT_TRUE(profile(cv::Mat()).empty());
}

TEST(ChangedFraction, CountsCellsThatMovedMoreThanTheStep) {
    const std::vector<std::uint8_t> base(gridW * gridH, 100);
    auto shifted = [&](int by, size_t count) {
        std::vector<std::uint8_t> g = base;
        for (size_t i = 0; i < count; ++i) g[i * 37 % g.size()] = std::uint8_t(100 + by);
        return g;
    };
    const struct {
        std::vector<std::uint8_t> previous, current;
        float expected;
    } cases[] = {
        {base, base, 0.0f},
        {base, shifted(10, base.size()), 0.0f},
        {base, shifted(-10, base.size()), 0.0f},
        {base, shifted(11, base.size()), 1.0f},
        {base, shifted(-11, 43), 43.0f / 14400.0f},
        {base, shifted(155, 44), float(44) / float(14400)},
        {{}, base, 1.0f},
        {{}, {}, 1.0f},
        {base, std::vector<std::uint8_t>(100, 100), 1.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(changed(c.previous, c.current), c.expected);
    // 43 cells lie under the 0.003 threshold, 44 above it.
    EXPECT_LT(changed(base, shifted(50, 43)), bigChange);
    EXPECT_GT(changed(base, shifted(50, 44)), bigChange);
}

TEST(RowProfile, AveragesTheMiddlesOfSixtyFourColumnBands) {
    cv::Mat plane = paddedPlane(1000, 720, 24, [](int x, int y) { return (x + y) % 256; });
    std::vector<float> entries = profile(plane);
    ASSERT_EQ(entries.size(), size_t(profileRows));
    for (int i : {0, 1, 100, 359}) {
        int y = 720 * i / 360, sum = 0;
        for (int j = 0; j < 64; ++j) sum += (std::min(1000 * j / 64 + 1000 / 128, 999) + y) % 256;
        EXPECT_EQ(entries[i], float(sum) * 0.015625f) << i;
    }
    // Narrow frames clamp the band middles to the last column; short ones repeat rows.
    cv::Mat narrow = paddedPlane(3, 2, 5, [](int x, int y) { return 10 * x + 100 * y; });
    std::vector<float> small = profile(narrow);
    ASSERT_EQ(small.size(), size_t(profileRows));
    // Columns j·3/64 + 0: j < 22 → 0, j < 43 → 1, else 2: 22·0 + 21·10 + 21·20 = 630.
    EXPECT_EQ(small[0], 630.0f / 64.0f);
    EXPECT_EQ(small[179], 630.0f / 64.0f);
    EXPECT_EQ(small[180], (630.0f + 6400.0f) / 64.0f);
}

TEST(Scroll, ShiftedContentIsAScroll) {
    std::vector<float> previous = page();
    for (int by : {30, -30, 1, 60, -60}) {
        std::vector<float> current(profileRows, 7.0f);
        for (int l = 0; l < profileRows; ++l)
            if (l + by >= 0 && l + by < profileRows) current[l + by] = previous[l];
        EXPECT_TRUE(scrolled(previous, current)) << by;
    }
    // Beyond the search range it is not one.
    std::vector<float> far(profileRows, 7.0f);
    for (int l = 0; l + 61 < profileRows; ++l) far[l + 61] = previous[l];
    EXPECT_FALSE(scrolled(previous, far));
}

TEST(Scroll, WhatIsNotAScroll) {
    std::vector<float> flat(profileRows, 128.0f);
    std::vector<float> brighter(profileRows, 128.5f);
    std::vector<float> textured = page();
    std::vector<float> faint = textured;
    for (float& v : faint) v += 0.19f;
    std::vector<float> shortOne(179, 1.0f), shortShifted(179, 1.0f);
    for (int l = 0; l + 5 < 179; ++l) shortShifted[l + 5] = float(l);
    const struct {
        const char* what;
        std::vector<float> previous, current;
    } cases[] = {
        {"identical", textured, textured},
        {"uniformly brighter: shift 0 wins the tie", flat, brighter},
        {"mean difference under 0.2", textured, faint},
        {"empty", {}, textured},
        {"shorter than half the rows", shortOne, shortShifted},
    };
    for (const auto& c : cases) EXPECT_FALSE(scrolled(c.previous, c.current)) << c.what;
}

TEST(Scroll, AShiftMustHalveTheUnshiftedError) {
    // A step edge moved by 10 rows with noise on top: the shift only fits
    // when its error is under half the unshifted one.
    std::vector<float> previous(profileRows, 50.0f);
    for (int l = 100; l < 200; ++l) previous[l] = 150.0f;
    auto moved = [&](float noise) {
        std::vector<float> current(profileRows, 50.0f);
        for (int l = 110; l < 210; ++l) current[l] = 150.0f;
        for (int l = 0; l < profileRows; ++l) current[l] += (l % 2 ? noise : -noise);
        return current;
    };
    // Unshifted error: 20 rows × 100 / 360 + noise ≈ 5.56 + noise; shifted: noise.
    EXPECT_TRUE(scrolled(previous, moved(2.0f)));
    EXPECT_FALSE(scrolled(previous, moved(6.0f)));
}
