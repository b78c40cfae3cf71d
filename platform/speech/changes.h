#pragma once

#include <cstddef>
#include <vector>

#include "platform/speech/shape.h"

namespace speech {

// How clearly the recording changes across the quiet frames [pauseBegin,
// pauseEnd): another microphone, room or speaker on the far side. Compares the
// spectral shapes of the loud frames of a few seconds either side, one
// coefficient at a time, as the squared difference of their means over their
// mean variance; the average over the coefficients. 0 when either side has too
// little speech to tell. `shapes` and `quiet` hold one entry per frame.
double changeAcross(const std::vector<FrameShape>& shapes, const std::vector<bool>& quiet, size_t pauseBegin,
                    size_t pauseEnd);

}  // namespace speech
