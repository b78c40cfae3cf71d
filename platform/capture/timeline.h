#pragma once

#include <cstdint>
#include <optional>

namespace capture {

// Places capture times on a recording's timeline, which starts at 0. Frames
// met while paused are dropped, and the time they covered is taken out of
// everything later, so the movie has no gap where the pause was.
class Timeline {
public:
    // The frame's time on the timeline (same unit as captureTime), or nothing
    // when the frame is dropped.
    std::optional<int64_t> place(int64_t captureTime, bool paused);

private:
    std::optional<int64_t> origin_;
    std::optional<int64_t> pausedSince_;  // capture time of the first dropped frame
    int64_t removed_ = 0;
};

}  // namespace capture
