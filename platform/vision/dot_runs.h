#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

// A run of full stops standing alone at the start of a line (the `...` of an
// interactive prompt, an ellipsis) comes out of the recogniser as letters
// (`eee`, `one`, `oon`). The pixels show it plainly: a few small, solid,
// equal blobs side by side on one line.
namespace vision {

// The dots, left to right, in the crop's pixels, when the ink within `box` of
// `crop` (a line's image, dark text on white, with a line's room) is three
// or more solid, roughly square blobs of like size, each at most a quarter of
// the crop's height, whose tops and bottoms line up; none otherwise.
std::vector<cv::Rect> dotRun(const cv::Mat& crop, cv::Rect box);

}  // namespace vision
