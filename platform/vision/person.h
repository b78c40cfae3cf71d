#pragma once

#include <memory>

#include <opencv2/core/mat.hpp>

#include "platform/vision/engine.h"
#include "platform/vision/onnx_model.h"

namespace vision {

// MediaPipe's selfie segmentation over the frames of one video. People small
// in the frame are segmented each on their own crop around NanoDet's person
// box (detected every few frames), close-ups on the whole frame. fast: the
// model's mask stretched to the frame; balanced: steadied between frames and
// its edges refined on the frame; accurate: also a second look at the
// person's own crop for finer detail.
// The selfie model's person probability of an upright BGR picture stretched to
// its 256 × 256 input: CV_32F, 0..1.
cv::Mat personProbability(OnnxModel& selfie, const cv::Mat& bgr);

std::unique_ptr<PersonSegmenter> makePersonSegmenter(OnnxModel& selfie, OnnxModel& nanodet, Quality quality);

}  // namespace vision
