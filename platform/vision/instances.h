#pragma once

#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/vision/engine.h"
#include "platform/vision/objects.h"

namespace vision {

// Saliency at least this high is foreground.
inline constexpr float foreground = 0.5f;

// Instance labels (CV_8UC1, 0 background, 1..N by decreasing area) of a square
// saliency map (CV_32F 0..1) of the picture stretched to it: connected
// foreground regions, specks dropped, a region holding two or more detected
// objects split between them along the picture's edges.
cv::Mat labelInstances(const cv::Mat& saliency, const cv::Mat& bgr, const std::vector<Detection>& detections);

// The observation over an upright BGR picture, its saliency and its labels;
// null when no label is present.
std::shared_ptr<const InstanceObservation> makeObservation(cv::Mat bgr, cv::Mat saliency, cv::Mat labels);

}  // namespace vision
