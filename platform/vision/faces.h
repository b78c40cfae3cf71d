#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "platform/vision/onnx_model.h"

namespace vision {

// Faces of an upright BGR picture in pixels (top-left origin), most certain
// first: BlazeFace's back-camera model (faces down to about a twentieth of the
// picture) and front-camera model (close-ups), merged.
std::vector<cv::Rect2f> detectFaces(OnnxModel& back, OnnxModel& front, const cv::Mat& bgr);

}  // namespace vision
