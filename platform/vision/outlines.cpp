#include "platform/vision/outlines.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/vision/person.h"
#include "platform/vision/saliency.h"

namespace vision {

namespace {

// Each crop adds this share of its box on every side: the models judge an
// object by its surroundings too.
constexpr float cropMargin = 0.2f;
// More objects than this in one picture are a crowd; the smallest are left to
// the picture's own saliency.
constexpr size_t mostObjects = 16;
// IS-Net's input side for a crop: what the crop fills of the picture's map, or
// its own size when smaller, rounded up to the model's steps of 64 (a finer
// look only costs: the outline ends on the map), up to what a close-up needs
// and below the map's side. Under 192 the model's outlines turn unstable: the
// 8-bit and the float model part the same horse differently.
constexpr int smallestCropSide = 192, largestCropSide = 320;

int cropSide(cv::Size crop, cv::Size area, int mapSide) {
    int shown = std::min(std::max(crop.width, crop.height), std::max(area.width, area.height));
    int fitted = static_cast<int>(std::ceil(shown / 64.0)) * 64;
    int largest = std::clamp((mapSide * 4 / 5) / 64 * 64, smallestCropSide, largestCropSide);
    return std::clamp(fitted, smallestCropSide, largest);
}

}  // namespace

cv::Rect inMap(const cv::Rect2f& pixels, cv::Size picture, int side) {
    float sx = static_cast<float>(side) / picture.width, sy = static_cast<float>(side) / picture.height;
    cv::Rect box(cv::Point(static_cast<int>(pixels.x * sx), static_cast<int>(pixels.y * sy)),
                 cv::Point(static_cast<int>(std::ceil((pixels.x + pixels.width) * sx)),
                           static_cast<int>(std::ceil((pixels.y + pixels.height) * sy))));
    return box & cv::Rect(0, 0, side, side);
}

std::vector<Outline> outlineObjects(OnnxModel& isnet, OnnxModel& selfie, const cv::Mat& bgr,
                                    const std::vector<Detection>& detections, int side) {
    std::vector<Detection> subjects;
    for (const Detection& d : detections) {
        bool animal = d.label >= firstAnimalLabel && d.label <= lastAnimalLabel;
        if (d.score >= (d.label == personLabel ? personScore : animal ? animalScore : thingScore)) subjects.push_back(d);
    }
    std::vector<Detection> objects = suppressOverlaps(subjects, 0.6f);  // one box per object, whatever its class
    std::stable_sort(objects.begin(), objects.end(),
                     [](const Detection& a, const Detection& b) { return a.box.area() > b.box.area(); });
    if (objects.size() > mostObjects) objects.resize(mostObjects);
    std::vector<Outline> outlines;
    cv::Rect picture(0, 0, bgr.cols, bgr.rows);
    for (const Detection& d : objects) {
        float mx = d.box.width * cropMargin, my = d.box.height * cropMargin;
        cv::Rect crop = cv::Rect(cv::Rect2f(d.box.x - mx, d.box.y - my, d.box.width + 2 * mx, d.box.height + 2 * my)) &
                        picture;
        Outline outline{inMap(d.box, bgr.size(), side), inMap(crop, bgr.size(), side), {}};
        if (crop.width < 2 || crop.height < 2 || outline.box.empty() || outline.area.empty()) continue;
        cv::Mat seen = d.label == personLabel
                           ? personProbability(selfie, bgr(crop))
                           : saliency(isnet, bgr(crop), cropSide(crop.size(), outline.area.size(), side));
        cv::resize(seen, outline.probability, outline.area.size(), 0, 0, cv::INTER_LINEAR);
        outlines.push_back(std::move(outline));
    }
    return outlines;
}

}  // namespace vision
