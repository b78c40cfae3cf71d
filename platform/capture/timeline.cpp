#include "platform/capture/timeline.h"

namespace capture {

std::optional<int64_t> Timeline::place(int64_t captureTime, bool paused) {
    if (paused) {
        if (origin_ && !pausedSince_) pausedSince_ = captureTime;
        return std::nullopt;
    }
    if (!origin_) origin_ = captureTime;
    if (pausedSince_) {
        // The first frame after a pause takes the place of the first one dropped.
        removed_ += captureTime - *pausedSince_;
        pausedSince_.reset();
    }
    return captureTime - *origin_ - removed_;
}

}  // namespace capture
