#pragma once

#include <memory>

#include "platform/vision/engine.h"
#include "platform/vision/onnx_model.h"

namespace vision {

// MediaPipe's selfie segmentation over the frames of one video. People small
// in the frame are segmented each on their own crop around NanoDet's person
// box (detected every few frames), close-ups on the whole frame. fast: the
// model's mask stretched to the frame; balanced: steadied between frames and
// its edges refined on the frame; accurate: also a second look at the
// person's own crop for finer detail.
std::unique_ptr<PersonSegmenter> makePersonSegmenter(OnnxModel& selfie, OnnxModel& nanodet, Quality quality);

}  // namespace vision
