#pragma once

#include <opencv2/core/mat.hpp>

#include "platform/vision/onnx_model.h"

namespace vision {

// The side of IS-Net's square input for a picture: larger for photos, smaller
// for video frames, to stay within their time budgets.
int saliencySide(cv::Size picture);

// IS-Net's saliency of an upright BGR picture stretched to side × side:
// CV_32F, 0..1.
cv::Mat saliency(OnnxModel& isnet, const cv::Mat& bgr, int side);

}  // namespace vision
