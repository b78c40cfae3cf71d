#pragma once

#include <opencv2/core/types.hpp>

namespace Matte {

inline constexpr int longestMatteSide = 960;

// The matte's frame size for a stored frame size: the longer side brought down
// to 960 when it is longer, both sides even (at least 2), halves rounded away
// from zero.
cv::Size outputSize(int width, int height);

// Lets a progress fraction through when it reaches 1 or rises more than 0.01
// above the last one let through; NaN never passes.
class ProgressGate {
public:
    bool pass(double fraction);

private:
    double last_ = -1;
};

}  // namespace Matte
