#pragma once

#include "platform/media/asset.h"

namespace Matte {

// The EXIF orientation (1, 3, 6 or 8) that turns a track's stored frames
// upright, by exact match of a, b, c and d; translation is ignored.
int orientation(const media::Transform& transform);

// The orientation that undoes the given one: 6 and 8 swap, every other value
// is its own inverse.
int inverse(int orientation);

}  // namespace Matte
