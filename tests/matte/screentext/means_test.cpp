/*
 * Holds means3x3 to the exact output of OpenCV's 3 × 3 blur, borders and rounding included. Random
 * pictures cover the sizes, a picture built by hand covers the possible block sums, and a cut-out
 * covers rows that do not follow each other directly in memory.
 */
#include "matte/screentext/means.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <opencv2/imgproc.hpp>

using namespace TextReader;

namespace {

void expectAsOpenCv(const cv::Mat& picture) {
    cv::Mat expected;
    cv::blur(picture, expected, cv::Size(3, 3));
    const cv::Mat got = means3x3(picture);
    ASSERT_EQ(got.size(), picture.size());
    ASSERT_EQ(got.type(), CV_8UC1);
    // The largest difference must be 0, so one pixel rounded the other way fails.
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << picture.cols << " × " << picture.rows;
}

}  // namespace

// Sizes below a vector, at one, with odd tails and over several vectors;
// pixels spread over narrow and full ranges so that every rounding shows.
TEST(Means3x3, EqualsOpenCvsBlurBordersIncluded) {
    const cv::Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {16, 3}, {17, 2}, {31, 33}, {64, 48}, {101, 37}};
    // The upper bound is exclusive: 1 gives an all-black picture, 256 the full range of a byte.
    const int tops[] = {1, 8, 64, 256};
    cv::RNG rng(12);
    for (const cv::Size& size : sizes) {
        for (int top : tops) {
            cv::Mat picture(size, CV_8UC1);
            rng.fill(picture, cv::RNG::UNIFORM, 0, top);
            expectAsOpenCv(picture);
        }
        cv::Mat blackAndWhite(size, CV_8UC1);
        rng.fill(blackAndWhite, cv::RNG::UNIFORM, 0, 2);
        expectAsOpenCv(blackAndWhite * 255);
    }
}

// Each sum a 3 × 3 block can have, alone around its centre.
TEST(Means3x3, EverySumIsRoundedAsOpenCvRoundsIt) {
    constexpr int largest = 9 * 255;
    // Each sum has a 5 × 5 tile with its block in the middle, so the mean at the block's centre
    // takes in no neighbour's pixels.
    cv::Mat picture(5, 5 * (largest + 1), CV_8UC1, cv::Scalar(0));
    for (int sum = 0; sum <= largest; ++sum) {
        int left = sum;
        for (int i = 0; i < 9; ++i) {
            // Fills the block greedily: a sum of 600 becomes 255, 255, 90 and six zeros.
            const int value = std::min(left, 255);
            picture.at<std::uint8_t>(1 + i / 3, 5 * sum + 1 + i % 3) = std::uint8_t(value);
            left -= value;
        }
    }
    expectAsOpenCv(picture);
}

TEST(Means3x3, APartOfALargerPictureIsTakenOnItsOwn) {
    cv::Mat whole(40, 90, CV_8UC1);
    cv::RNG(3).fill(whole, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat part = whole(cv::Rect(5, 3, 67, 30));
    ASSERT_FALSE(part.isContinuous());
    cv::Mat expected;
    // Without BORDER_ISOLATED, OpenCV would take the border pixels from the larger picture around
    // the part.
    cv::blur(part, expected, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
    EXPECT_EQ(cv::norm(means3x3(part), expected, cv::NORM_INF), 0);
}
