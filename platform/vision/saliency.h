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

// The saliency of a whole picture on its side × side map (saliencySide). A
// picture of at most 960 pixels, as every video frame the modes analyse, is
// looked at more coarsely and the map stretched: its detected subjects are
// outlined on crops of their own, and what else stands out is large enough.
cv::Mat wholeSaliency(OnnxModel& isnet, const cv::Mat& bgr, int side);

}  // namespace vision
