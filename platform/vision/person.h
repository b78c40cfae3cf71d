#pragma once

#include <memory>

#include "platform/vision/engine.h"
#include "platform/vision/onnx_model.h"

namespace vision {

// MediaPipe's selfie segmentation over the frames of one video. fast: the
// model's mask stretched to the frame; balanced: steadied between frames and
// its edges refined on the frame; accurate: also a second look at the
// person's own crop for finer detail.
std::unique_ptr<PersonSegmenter> makePersonSegmenter(OnnxModel& selfie, Quality quality);

}  // namespace vision
