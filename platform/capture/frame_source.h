#pragma once

#include <functional>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "platform/capture/camera.h"

namespace capture {

// Where a camera session's pictures come from: an open camera delivering
// decoded frames. Used from the session's recording thread only, after
// opening on the caller's.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual AVRational sampleAspectRatio() const = 0;
    // The camera's nominal frame rate.
    virtual AVRational rate() const = 0;
    // The unit of the frames' best-effort timestamps.
    virtual AVRational timeBase() const = 0;
    // Hands take the frames that have arrived, in order; waits a short while
    // when none has. Throws Failure when the camera stopped.
    virtual void deliver(const std::function<void(AVFrame*)>& take) = 0;
};

// The camera behind an FFmpeg input (a V4L2 device, or a synthetic source in
// tests). Throws Failure.
std::unique_ptr<FrameSource> openFfmpegCamera(const CameraInput& input);

// A camera node behind the desktop portal, read through PipeWire. Waits
// until the camera has agreed on a picture format. Throws Failure.
std::unique_ptr<FrameSource> openPipeWireCamera(const PipeWireInput& input);

}  // namespace capture
