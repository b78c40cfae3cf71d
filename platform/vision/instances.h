#pragma once

#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/vision/engine.h"
#include "platform/vision/outlines.h"

namespace vision {

// The instances of one picture on a square map of it.
struct Instances {
    cv::Mat labels;  // CV_8UC1, 0 background, 1..N by decreasing area
    cv::Mat soft;  // CV_32F 0..1: how surely each pixel belongs to its instance; soft edges around them
};

// Instances from a square saliency map (CV_32F 0..1) of an upright BGR
// picture and the outlines of its detected objects on the same map: each
// object what its outline covers near its box, parted from overlapping
// objects along the picture's edges, only its largest connected part; then
// every salient region no object explains. Objects smaller than a tenth of a
// per cent of the map and salient regions smaller than 0.3 % are specks.
Instances labelInstances(const cv::Mat& saliency, const cv::Mat& bgr, const std::vector<Outline>& outlines);

// The observation over an upright BGR picture and its instances; null when no
// label is present.
std::shared_ptr<const InstanceObservation> makeObservation(cv::Mat bgr, Instances instances);

}  // namespace vision
