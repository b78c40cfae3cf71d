#pragma once

#include <opencv2/core/mat.hpp>

namespace vision {

// Each pixel's median over the size × size square around it, the picture's
// own edges repeated outwards (a part of a larger picture never looks beyond
// itself): exactly what cv::medianBlur gives for an 8-bit grey picture. Made
// for wide squares on screen pictures, whose flat areas it passes over in a
// few steps: the window's counts change only where a column that leaves
// differs from the one that comes. `size` odd, 17 to 31; CV_8UC1 in and out.
cv::Mat medianFiltered(const cv::Mat& grey, int size);

}  // namespace vision
