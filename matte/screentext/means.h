#pragma once

#include <opencv2/core/mat.hpp>

namespace TextReader {

// The 3 × 3 means of a CV_8UC1 picture of any size, in a new picture: pixel
// for pixel what cv::blur(picture, result, {3, 3}) gives, its borders
// reflected without repeating the edge and each mean rounded to nearest. A
// part of a larger picture is taken on its own, as with cv::BORDER_ISOLATED.
// Single-threaded and vectorised, for the per-look pictures.
cv::Mat means3x3(const cv::Mat& picture);

}  // namespace TextReader
