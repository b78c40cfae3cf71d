#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "platform/vision/onnx_model.h"

namespace vision {

// One object NanoDet found: its COCO class, score and box in pixels of the
// picture (top-left origin).
struct Detection {
    int label = 0;
    float score = 0;
    cv::Rect2f box;
};

struct Objects {
    std::vector<Detection> detections;  // scored at least the minimum asked for, overlaps removed per class
    std::vector<float> bestScores;  // per class, its highest score anywhere in the picture
};

inline constexpr float detectionScore = 0.4f;
inline constexpr int personLabel = 0;
// COCO's animals, from bird to giraffe.
inline constexpr int firstAnimalLabel = 14, lastAnimalLabel = 23;

// NanoDet-m over an upright BGR picture.
Objects detectObjects(OnnxModel& nanodet, const cv::Mat& bgr, float minimumScore = detectionScore);

// Boxes by score, dropping each that overlaps a kept one by more than `overlap`
// (intersection over union).
std::vector<Detection> suppressOverlaps(std::vector<Detection> detections, float overlap);

// The class names in the model's order, from nanodet-labels.txt.
std::vector<std::string> objectLabels();

}  // namespace vision
