#include "matte/video/writer_rules.h"

#include <algorithm>
#include <cmath>

namespace Matte {

namespace {

// An encoder needs at least two pixels each way, even for a sliver of a video.
int even(double side) { return std::max(2, 2 * static_cast<int>(std::round(side / 2))); }

}  // namespace

cv::Size outputSize(int width, int height) {
    const double longer = width <= height ? height : width;
    const double scale = longer <= 1 ? 1 : std::min(longestMatteSide / longer, 1.0);
    return {even(width * scale), even(height * scale)};
}

bool ProgressGate::pass(double fraction) {
    if (!(fraction >= 1 || fraction - last_ > 0.01)) return false;
    last_ = fraction;
    return true;
}

}  // namespace Matte
