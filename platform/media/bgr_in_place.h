#pragma once

#include <optional>

#include <opencv2/core/mat.hpp>

#include "platform/media/ffmpeg.h"

namespace media {

// The frame's pixels turned into a BGR picture (CV_8UC3) where they lie, the
// picture then owning the frame's buffer: a huge picture converted into a
// copy would cost its memory twice. Only for a frame that is the sole owner
// of one packed 8-bit RGB buffer (RGB, BGR, and those with alpha or padding,
// whose fourth byte is dropped); the frame is then left empty. Nothing for any
// other frame, which is left as it was.
std::optional<cv::Mat> bgrInPlace(AVFrame& frame);

}  // namespace media
