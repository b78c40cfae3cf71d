/*
 * Holds the plain calculations of face sampling: which moments to look at, which face to pick and
 * how to record it.
 */
#include <cmath>

#include "matte/sampling/faces.h"

namespace Matte {

std::optional<vision::Rect> largestFace(const std::vector<vision::Rect>& faces) {
    std::optional<vision::Rect> largest;
    for (const vision::Rect& face : faces)
        if (!largest || face.width * face.height > largest->width * largest->height) largest = face;
    return largest;
}

nlohmann::json faceRecord(double seconds, const vision::Rect& face) {
    // The box's origin is at the bottom left, so y is flipped: y 0.6 with height 0.2 gives 0.3
    // from the top.
    return {{"t", seconds},
            {"x", face.x + face.width / 2},
            {"y", 1 - (face.y + face.height / 2)},
            {"w", face.width},
            {"h", face.height}};
}

std::vector<double> faceMoments(double duration, double step) {
    std::vector<double> at;
    // An infinite duration would never end the running sum: treat it like NaN.
    if (!(duration > 0) || !std::isfinite(duration)) return at;
    for (double t = 0;; t += step) {
        at.push_back(t);
        // A duration of 1 with step 0.25 gives 0, 0.25, 0.5 and 0.75.
        if (!(duration > t + step)) break;
    }
    return at;
}

}  // namespace Matte
