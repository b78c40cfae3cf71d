#pragma once

#include <opencv2/core/mat.hpp>

#include "platform/media/converter.h"
#include "platform/media/fit.h"

namespace media {

// A decoded frame as an upright BGR picture of its own (it shares no pixels
// with the converter), turned by the EXIF orientation and fitted into the bounds.
cv::Mat stillPicture(Converter& converter, const AVFrame& frame, int orientation, Size bounds);

}  // namespace media
