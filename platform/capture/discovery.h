#pragma once

#include <string>
#include <vector>

#include "platform/capture/camera.h"
#include "platform/capture/video_nodes.h"

namespace capture {

// The V4L2 nodes ("video0", "video1", ...) that sysfs lists under root, in
// number order.
std::vector<std::string> videoNodeNames(const std::string& root);

// The video capture devices under root ("/" on a real system): sysfs names the
// nodes, each node under <root>/dev is asked for its caps, and the udev links
// under <root>/dev/v4l give the stable identifiers.
std::vector<Camera> discoverCameras(const std::string& root, const VideoNodes& nodes);

}  // namespace capture
