#pragma once

#include <opencv2/core/mat.hpp>

#include "platform/media/asset.h"

namespace media {

// The EXIF orientation (1..8) that turns stored frames upright for a track
// transform, judged by the signs of a, b, c, d (so scaled or translated
// transforms count too); 1 for anything that is no quarter turn or mirror.
int orientationOf(const Transform& transform);

// The stored picture turned upright by an EXIF orientation 1..8 (any other
// value counts as 1). Shares pixels with the input for 1.
cv::Mat oriented(const cv::Mat& picture, int orientation);

// The picture resampled to exactly width × height (masks: smooth, no ringing).
cv::Mat scaledTo(const cv::Mat& picture, int width, int height);

}  // namespace media
