/*
 * Checks the helpers that turn stored pictures upright, name the orientation of a transform and
 * scale to a given size. The pictures are tiny matrices with a different value in every pixel, so
 * a wrong turn or flip shows as a wrong number. The transform test ties two helpers together: the
 * orientation named for a matrix must move the pixels to where the matrix itself puts them.
 */
#include "platform/media/orientation.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace {

// 3 wide, 2 high, every pixel different:  1 2 3
//                                         4 5 6
cv::Mat sample() {
    return (cv::Mat_<std::uint8_t>(2, 3) << 1, 2, 3, 4, 5, 6);
}

}  // namespace

// The EXIF meaning of each orientation, written out as upright pictures.
TEST(Orientation, TurnsStoredPicturesUpright) {
    // Orientations 5 to 8 swap width and height. The last case, 0, lies outside the EXIF range and
    // leaves the picture as it is.
    struct Case {
        int orientation;
        cv::Mat upright;
    } cases[] = {
        {1, (cv::Mat_<std::uint8_t>(2, 3) << 1, 2, 3, 4, 5, 6)},
        {2, (cv::Mat_<std::uint8_t>(2, 3) << 3, 2, 1, 6, 5, 4)},
        {3, (cv::Mat_<std::uint8_t>(2, 3) << 6, 5, 4, 3, 2, 1)},
        {4, (cv::Mat_<std::uint8_t>(2, 3) << 4, 5, 6, 1, 2, 3)},
        {5, (cv::Mat_<std::uint8_t>(3, 2) << 1, 4, 2, 5, 3, 6)},
        {6, (cv::Mat_<std::uint8_t>(3, 2) << 4, 1, 5, 2, 6, 3)},
        {7, (cv::Mat_<std::uint8_t>(3, 2) << 6, 3, 5, 2, 4, 1)},
        {8, (cv::Mat_<std::uint8_t>(3, 2) << 3, 6, 2, 5, 1, 4)},
        {0, (cv::Mat_<std::uint8_t>(2, 3) << 1, 2, 3, 4, 5, 6)},
    };
    for (const Case& c : cases) {
        cv::Mat upright = media::oriented(sample(), c.orientation);
        // The sizes must agree before the next line, since cv::norm throws on matrices of
        // different sizes.
        ASSERT_EQ(upright.size(), c.upright.size()) << c.orientation;
        EXPECT_EQ(cv::norm(upright, c.upright, cv::NORM_INF), 0) << c.orientation;
    }
}

// A transform shows stored pixel (x, y) at (a·x + c·y, b·x + d·y); turning the
// stored picture upright by orientationOf must put every pixel there.
TEST(Orientation, TransformsNameTheirOrientation) {
    // The last two cases are no plain turns: a quarter turn scaled by two still counts as 6, and a
    // turn by 45 degrees falls back to 1.
    struct Case {
        media::Transform transform;
        int orientation;
    } cases[] = {
        {{1, 0, 0, 1, 0, 0}, 1},   {{-1, 0, 0, 1, 3, 0}, 2},  {{-1, 0, 0, -1, 3, 2}, 3}, {{1, 0, 0, -1, 0, 2}, 4},
        {{0, 1, 1, 0, 0, 0}, 5},   {{0, 1, -1, 0, 2, 0}, 6},  {{0, -1, -1, 0, 2, 3}, 7}, {{0, -1, 1, 0, 0, 3}, 8},
        {{0, 2, -2, 0, 0, 0}, 6},  {{0.7, 0.7, -0.7, 0.7, 0, 0}, 1},
    };
    cv::Mat stored = sample();
    for (const Case& c : cases) {
        EXPECT_EQ(media::orientationOf(c.transform), c.orientation) << c.orientation;
        // Only matrices of unit scale map pixel to pixel. The scaled case gives 4 here and the
        // slanted one 0.98, so both stop after the check of the name.
        if (c.transform.a * c.transform.a + c.transform.b * c.transform.b != 1) continue;
        cv::Mat upright = media::oriented(stored, c.orientation);
        const media::Transform& t = c.transform;
        for (int y = 0; y < stored.rows; ++y)
            for (int x = 0; x < stored.cols; ++x) {
                // Pixel centres, so that a flip maps x to width − 1 − x.
                double cx = x + 0.5, cy = y + 0.5;
                // For orientation 6 the stored pixel (0, 0) has its centre at (0.5, 0.5), which
                // lands on (2 - 0.5, 0.5) and truncates to column 1, row 0. The upright picture
                // holds the value 1 there.
                int ux = static_cast<int>(t.a * cx + t.c * cy + t.tx);
                int uy = static_cast<int>(t.b * cx + t.d * cy + t.ty);
                EXPECT_EQ(upright.at<std::uint8_t>(uy, ux), stored.at<std::uint8_t>(y, x)) << c.orientation;
            }
    }
}

// The square mask is stretched to each size without keeping its proportions, both up and down. A
// flat 200 must stay exactly 200, so the scaling may not darken the edges.
TEST(Orientation, ScalesToExactSizes) {
    cv::Mat mask(96, 96, CV_8UC1, cv::Scalar(200));
    EXPECT_EQ(media::scaledTo(mask, 960, 540).size(), cv::Size(960, 540));
    EXPECT_EQ(media::scaledTo(mask, 40, 30).size(), cv::Size(40, 30));
    EXPECT_EQ(cv::mean(media::scaledTo(mask, 37, 301))[0], 200);
}
