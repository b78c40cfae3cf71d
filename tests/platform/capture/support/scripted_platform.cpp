/*
 * Describes a camera whose input is a generated FFmpeg lavfi graph, so that no device is needed.
 */
#include "tests/platform/capture/support/scripted_platform.h"

namespace capture_testing {

capture::Camera syntheticCamera(const std::string& id, int width, int height, int rate) {
    // For 640, 480 and 30 the graph is testsrc2=size=640x480:rate=30,realtime; without the
    // realtime filter frames would come as fast as they are read.
    const std::string graph = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                              ":rate=" + std::to_string(rate) + ",realtime";
    return {id, "Synthetic " + id, capture::CameraKind::external, {"lavfi", graph, {}}};
}

}  // namespace capture_testing
