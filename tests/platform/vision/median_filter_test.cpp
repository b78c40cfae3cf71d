// The wide median against OpenCV's own, on pictures that test its counting:
// noise, few values with many ties, flat screens with text, and edges.
#include "platform/vision/median_filter.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

// A flat background with rows of small blocks (glyphs) and a panel of another shade.
cv::Mat screenLike(cv::Size size, cv::RNG& rng) {
    cv::Mat page(size, CV_8UC1, cv::Scalar(230));
    cv::rectangle(page, cv::Rect(size.width / 2, 0, size.width, size.height / 3), cv::Scalar(40), cv::FILLED);
    for (int y = 2; y + 8 < size.height; y += 11)
        for (int x = 1; x + 5 < size.width; x += 7)
            if (rng.uniform(0, 3) != 0) cv::rectangle(page, cv::Rect(x, y, 5, 8), cv::Scalar(rng.uniform(0, 256)), cv::FILLED);
    return page;
}

TEST(MedianFilter, EqualsOpenCvsMedianOnEveryKindOfPicture) {
    const cv::Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {5, 3}, {21, 21}, {30, 7}, {64, 48}, {200, 37}};
    cv::RNG rng(12);
    for (const int window : {21, 17, 31}) {
        for (const cv::Size& size : sizes) {
            cv::Mat noise(size, CV_8UC1), fewValues(size, CV_8UC1);
            rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
            rng.fill(fewValues, cv::RNG::UNIFORM, 0, 3);
            for (const cv::Mat& picture : {noise, fewValues, screenLike(size, rng)}) {
                cv::Mat expected;
                cv::medianBlur(picture, expected, window);
                EXPECT_EQ(cv::countNonZero(vision::medianFiltered(picture, window) != expected), 0)
                    << window << " on " << size;
            }
        }
    }
}

// A part of a larger picture repeats its own edges, as OpenCV does with an isolated part.
TEST(MedianFilter, APartRepeatsItsOwnEdges) {
    cv::RNG rng(5);
    const cv::Mat page = screenLike({120, 90}, rng);
    const cv::Mat part = page(cv::Rect(17, 22, 70, 40));
    cv::Mat expected;
    cv::medianBlur(part.clone(), expected, 21);
    EXPECT_EQ(cv::countNonZero(vision::medianFiltered(part, 21) != expected), 0);
}

}  // namespace
