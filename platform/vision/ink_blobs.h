#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

// The pieces of ink in part of a line's crop, for telling marks the
// recogniser reads as letters (bullets, dots) by their shape.
namespace vision {

struct InkBlob {
    cv::Rect box;  // in the crop's pixels
    int area = 0;  // pixels of ink
    // Filled like a dot or a square bullet (a disc fills 0.79 of its box),
    // roughly as wide as high: no letter is.
    bool solidAndSquare() const;
};

// The 8-connected pieces of ink within `box` of `crop` (a line's image, dark
// text on white), left to right; none when the crop has no paper to tell ink
// from.
std::vector<InkBlob> inkBlobs(const cv::Mat& crop, cv::Rect box);

}  // namespace vision
