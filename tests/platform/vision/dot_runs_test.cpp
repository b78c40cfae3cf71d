// Runs of full stops found from a crop's ink, on drawn crops.
#include "platform/vision/dot_runs.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

// The third case argument, the ink colour 40 on a 250 page and the search box from x 4 to 63 are
// shared by the cases, so only the shapes differ.
TEST(DotRuns, OnlySolidEqualBlobsSideBySideMakeARun) {
    const struct {
        const char* name;
        std::vector<cv::Rect> ink;
        bool hollow;
        // Zero means no run is reported: two level dots give none, three give a run. The
        // 5-pixel-tall second blob among four shows that a one-pixel difference in height and top
        // is tolerated.
        size_t dots;
    } cases[] = {
        {"ellipsis", {{10, 30, 6, 6}, {24, 30, 6, 6}, {38, 30, 6, 6}}, false, 3},
        {"four dots", {{10, 30, 6, 6}, {20, 31, 6, 5}, {30, 30, 6, 6}, {40, 30, 6, 6}}, false, 4},
        {"two dots", {{10, 30, 6, 6}, {24, 31, 6, 5}}, false, 0},
        {"one dot", {{10, 30, 6, 6}}, false, 0},
        {"colon", {{10, 14, 6, 6}, {10, 30, 6, 6}}, false, 0},
        {"rings", {{10, 20, 12, 16}, {28, 20, 12, 16}}, true, 0},
        {"dot and square", {{10, 30, 6, 6}, {24, 24, 12, 12}}, false, 0},
        {"dashes", {{10, 30, 14, 3}, {30, 30, 14, 3}}, false, 0},
        {"bold letters", {{10, 14, 12, 22}, {26, 20, 12, 16}}, false, 0},
    };
    for (const auto& c : cases) {
        cv::Mat crop(48, 120, CV_8UC1, cv::Scalar(250));
        for (const cv::Rect& blob : c.ink) cv::rectangle(crop, blob, cv::Scalar(40), c.hollow ? 2 : cv::FILLED);
        const std::vector<cv::Rect> dots = vision::dotRun(crop, cv::Rect(4, 8, 60, 36));
        // Stopping on a wrong count keeps the index into ink below in range.
        ASSERT_EQ(dots.size(), c.dots) << c.name;
        for (size_t i = 0; i < dots.size(); ++i) EXPECT_EQ(dots[i], c.ink[i]) << c.name;
    }
}
