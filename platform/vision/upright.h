#pragma once

#include <opencv2/core/mat.hpp>

namespace vision {

// The picture (CV_8UC1, CV_8UC3 BGR or CV_8UC4 BGRA) as 8-bit BGR, turned
// upright by its EXIF orientation 1..8; any other value counts as 1. An empty
// picture stays empty. An upright BGR picture comes back as itself, sharing
// its pixels: neither side may change them.
cv::Mat uprightBgr(const cv::Mat& picture, int orientation);

}  // namespace vision
