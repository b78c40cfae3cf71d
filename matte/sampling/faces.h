#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/vision/engine.h"

namespace Matte {

// The face with the largest box; the first of equally large ones.
std::optional<vision::Rect> largestFace(const std::vector<vision::Rect>& faces);

// {"t", "x", "y", "w", "h"}: the centre of the face from the top left, its size.
nlohmann::json faceRecord(double seconds, const vision::Rect& face);

// The moments the faces mode samples: 0, step, step + step, … (running sums),
// each below the duration; none unless the duration is positive and finite.
std::vector<double> faceMoments(double duration, double step);

}  // namespace Matte
