#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include <opencv2/core/mat.hpp>

namespace media {

// Takes a PNG file's bytes piece by piece, in order; throws to stop.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

// An 8-bit PNG file of a grey (CV_8UC1) picture, handed to the sink a band of
// rows at a time, so a huge picture's file is never held whole. Made for speed
// on photos: rows filtered by their left neighbours (Sub) and deflated at
// zlib's fastest level with run-length matches, in bands compressed side by
// side that join into the one zlib stream. Throws Failure (EINVAL) for an
// empty picture or another type.
void encodePng(const cv::Mat& grey, const ByteSink& sink);

// The same as an RGBA PNG (marked sRGB) of a BGR (CV_8UC3) picture and its
// alpha (CV_8UC1, same size) kept apart, without a four-channel copy of the
// picture in memory.
void encodePng(const cv::Mat& bgr, const cv::Mat& alpha, const ByteSink& sink);

}  // namespace media
