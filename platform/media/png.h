#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace media {

// The bytes of an 8-bit PNG file of a grey (CV_8UC1) or BGRA (CV_8UC4, stored
// as RGBA and marked sRGB) picture. Made for speed on photos: rows filtered by
// their left neighbours (Sub) and deflated at zlib's fastest level with
// run-length matches, in bands compressed side by side that join into the one
// zlib stream. Throws Failure (EINVAL) for an empty picture or another type.
std::vector<std::uint8_t> encodePng(const cv::Mat& picture);

// The same RGBA PNG of a BGR (CV_8UC3) picture and its alpha (CV_8UC1, same
// size) kept apart, without a four-channel copy of the picture in memory.
std::vector<std::uint8_t> encodePng(const cv::Mat& bgr, const cv::Mat& alpha);

}  // namespace media
