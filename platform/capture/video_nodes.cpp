/*
 * Asks a V4L2 device node what it is through ioctls and gathers the answers in a NodeInfo. The
 * node is open only for the length of one query, and its formats are listed only once its
 * capabilities show that it captures video.
 */
#include "platform/capture/video_nodes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace capture {

namespace {

int control(int fd, unsigned long request, void* argument) {
    int result;
    do {
        // A signal can interrupt an ioctl before it finishes; that is no answer from the device,
        // so the call is repeated.
        result = ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

std::string field(const __u8* bytes, size_t size) {
    const char* text = reinterpret_cast<const char*>(bytes);
    // The text ends at the first zero byte or, when there is none, at the end of the array.
    return std::string(text, strnlen(text, size));
}

bool offersMjpeg(int fd) {
    v4l2_fmtdesc format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver lists formats by index from 0 and fails past the last one, which ends the loop.
    for (format.index = 0; control(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index)
        if (format.pixelformat == V4L2_PIX_FMT_MJPEG) return true;
    return false;
}

}  // namespace

std::optional<NodeInfo> KernelVideoNodes::query(const std::string& path) const {
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // A node that opens but does not answer is no camera: it keeps no caps.
    NodeInfo info;
    v4l2_capability capability{};
    if (control(fd, VIDIOC_QUERYCAP, &capability) == 0) {
        info.card = field(capability.card, sizeof capability.card);
        info.busInfo = field(capability.bus_info, sizeof capability.bus_info);
        // device_caps describes this node but is filled in only when the flag is set; otherwise
        // the capabilities of the whole device have to do.
        info.deviceCaps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                           : capability.capabilities;
        info.offersMjpeg = capturesVideo(info) && offersMjpeg(fd);
    }
    close(fd);
    return info;
}

bool capturesVideo(const NodeInfo& node) { return node.deviceCaps & V4L2_CAP_VIDEO_CAPTURE; }

}  // namespace capture
