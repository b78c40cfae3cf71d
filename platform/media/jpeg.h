#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace media {

// A baseline JPEG file (JFIF, 4:2:0, the standard tables scaled to the
// quality 1–100) of a BGR (CV_8UC3) or grey (CV_8UC1) picture, through
// libjpeg directly: the same bytes as OpenCV's encoder with only a quality
// given, without loading OpenCV's codec library and the dozens of libraries
// it pulls in, which every start of the tools would otherwise pay for.
// Throws Failure (EINVAL) for an empty picture or another type, and with
// libjpeg's text when encoding fails.
std::vector<std::uint8_t> encodeJpeg(const cv::Mat& picture, int quality);

}  // namespace media
