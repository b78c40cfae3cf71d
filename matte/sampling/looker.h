#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core/mat.hpp>

#include "platform/vision/engine.h"

namespace Looker {

// Lowest classification confidence that becomes a tag.
inline constexpr float tagSure = 0.3f;
// Most tags per look.
inline constexpr int mostTags = 8;
// Lowest confidence of a text line that is reported.
inline constexpr float lineSure = 0.3f;

// The moments of the times argument, in its order: comma-separated whole
// numbers, finite and not negative; anything else is dropped.
std::vector<double> moments(std::string_view times);

// A confidence rounded to two decimals in single precision (halves away from
// zero), then widened.
double rounded(float confidence);

// {"lines": [...], "tags": [{"id", "c"}...]}: the sure lines, top edge first,
// and the most confident sure tags.
nlohmann::json lookResult(const std::vector<vision::TextLine>& lines,
                          const std::vector<vision::Classification>& classes);

// "look %.3f " followed by the result's JSON, "{}" when it is not valid UTF-8.
std::string lookLine(double seconds, const nlohmann::json& result);

// Analyses an upright picture and prints its look line.
void say(double seconds, const cv::Mat& picture);

}  // namespace Looker
