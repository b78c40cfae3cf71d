#include "platform/vision/saliency.h"

namespace vision {

int saliencySide(cv::Size picture) { return picture.area() >= 2'000'000 ? 512 : 320; }

cv::Mat saliency(OnnxModel& isnet, const cv::Mat& bgr, int side) {
    std::vector<float> input = planarTensor(bgr, {side, side}, true, cv::Scalar::all(128), cv::Scalar::all(256));
    std::vector<Ort::Value> outputs = isnet.run("input", input, {1, 3, side, side}, {"output"});
    return outputMatrix(outputs[0], side, side);
}

}  // namespace vision
