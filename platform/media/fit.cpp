/*
 * Scales by the smallest of 1 and the two side ratios: 1920×1080 within 640×640 gives min(1,
 * 0.333, 0.593), so 640×360.
 */
#include "platform/media/fit.h"

#include <algorithm>
#include <cmath>

namespace media {

Size fitted(Size size, Size bounds) {
    double scale = std::min({1.0, static_cast<double>(bounds.width) / size.width,
                             static_cast<double>(bounds.height) / size.height});
    if (scale >= 1) return size;
    return {std::max(1, static_cast<int>(std::lround(size.width * scale))),
            std::max(1, static_cast<int>(std::lround(size.height * scale)))};
}

}  // namespace media
