#pragma once

#include <optional>

#include <opencv2/core/mat.hpp>

namespace vision {

// The median of an 8-bit grey picture's pixels, of those where `skip` (same
// size, CV_8UC1) is 0 when it is given; none when no pixel counts.
std::optional<int> greyMedian(const cv::Mat& grey, const cv::Mat& skip = cv::Mat());

}  // namespace vision
