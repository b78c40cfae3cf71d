#pragma once

#include <opencv2/core/mat.hpp>

namespace vision {

// A coarse soft mask (CV_32F, 0..1, any size) brought to the size of an
// upright BGR picture with its edges following the picture's own edges: a
// guided filter (He et al.) solved at a working size of at most `workSide`
// pixels on the longer side, its linear coefficients then spread to full size.
// Returns CV_8UC1, 0..255.
cv::Mat refineMask(const cv::Mat& coarse, const cv::Mat& bgr, int workSide);

}  // namespace vision
