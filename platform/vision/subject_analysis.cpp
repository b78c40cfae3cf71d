/*
 * Runs three models over one reduced copy of the picture. Saliency of the whole gives a map,
 * detections guide the separate outlines, and labelling merges map and outlines into the instances
 * returned.
 */
#include "platform/vision/subject_analysis.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/vision/objects.h"
#include "platform/vision/outlines.h"
#include "platform/vision/saliency.h"

namespace vision {

namespace {

constexpr int previewSide = 1024;

cv::Mat shrunk(const cv::Mat& bgr, int longest) {
    double scale = static_cast<double>(longest) / std::max(bgr.cols, bgr.rows);
    // A picture already within the limit comes back sharing its pixels; 4096 by 2048 gets scale
    // 0.25 and becomes 1024 by 512.
    if (scale >= 1) return bgr;
    cv::Mat small;
    cv::resize(bgr, small, cv::Size(), scale, scale, cv::INTER_AREA);
    return small;
}

}  // namespace

Instances subjectInstances(const SubjectModels& models, const cv::Mat& bgr, Looks looks) {
    // The models see far less than a photo holds: shrink it once for all of them.
    cv::Mat preview = shrunk(bgr, previewSide);
    // Taken from the full picture's size, not the preview's.
    int side = saliencySide(bgr.size());
    cv::Mat map = wholeSaliency(models.isnet, preview, side);
    std::vector<Detection> detections = detectObjects(models.nanodet, preview, animalScore).detections;
    std::vector<Outline> outlines = outlineObjects(models.isnet, models.selfie, preview, detections, side, looks);
    return labelInstances(map, preview, outlines);
}

}  // namespace vision
