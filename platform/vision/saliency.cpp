#include "platform/vision/saliency.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace vision {

int saliencySide(cv::Size picture) {
    // A third of the longer side, between what a video frame can afford
    // (320 for 960 × 540) and what a 12-megapixel photo can (768), in the
    // model's steps of 64.
    int third = static_cast<int>(std::lround(std::max(picture.width, picture.height) / 3.0 / 64.0)) * 64;
    return std::clamp(third, 320, 768);
}

cv::Mat saliency(OnnxModel& isnet, const cv::Mat& bgr, int side) {
    std::vector<float> input = planarTensor(bgr, {side, side}, true, cv::Scalar::all(128), cv::Scalar::all(256));
    std::vector<Ort::Value> outputs = isnet.run("input", input, {1, 3, side, side}, {"output"});
    return outputMatrix(outputs[0], side, side);
}

cv::Mat wholeSaliency(OnnxModel& isnet, const cv::Mat& bgr, int side) {
    constexpr int frameSide = 960, frameLookSide = 160;
    if (std::max(bgr.cols, bgr.rows) > frameSide || side <= frameLookSide) return saliency(isnet, bgr, side);
    cv::Mat map;
    cv::resize(saliency(isnet, bgr, frameLookSide), map, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
    return map;
}

}  // namespace vision
