#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/vision/objects.h"
#include "platform/vision/onnx_model.h"

namespace vision {

// Saliency or object probability at least this high is foreground.
inline constexpr float foreground = 0.5f;

// The shape of one detected object on a square map of the picture stretched
// to side × side: the object's own box and, over a wider area around it, how
// likely each map pixel belongs to the object (or, the area being a crop, to
// anything standing out there like it).
struct Outline {
    cv::Rect box;  // the detection's box, in map pixels
    cv::Rect area;  // the crop the probability covers, in map pixels; holds box
    cv::Mat probability;  // CV_32F 0..1, area.size()
};

// Detections scored this high may be subjects. NanoDet scores animals lower
// than people: a horse at 0.35 is as sure as a person at 0.4.
inline constexpr float personScore = 0.4f, animalScore = 0.3f, thingScore = 0.35f;

// Whether the outline covers less than a quarter of its box: the look missed
// the object (too small, half hidden, or outshone by others on a shared crop).
bool faint(const Outline& outline);

// How many model runs the outlines may take: one crop for each object, or
// objects whose crops overlap seen together on their joint crop where that
// costs less (their outlines then tell them apart less well); an animal such a
// look leaves faint gets a look of its own.
enum class Looks { each, shared };

// Outlines of the subjects among the detections of an upright BGR picture,
// each seen on its own crop, where the models see it large: people by the
// person segmentation, everything else by IS-Net. Boxes overlapping a
// higher-scored one by more than 60 % give no outline of their own; at most
// the 16 largest. Outlines in the order of the objects, by decreasing box area.
std::vector<Outline> outlineObjects(OnnxModel& isnet, OnnxModel& selfie, const cv::Mat& bgr,
                                    const std::vector<Detection>& detections, int side, Looks looks);

// The box in pixels of a picture of `picture` size, in map pixels of a
// side × side map of it, limited to the map.
cv::Rect inMap(const cv::Rect2f& pixels, cv::Size picture, int side);

}  // namespace vision
