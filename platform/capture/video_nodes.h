#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace capture {

// What a V4L2 node says about itself when opened.
struct NodeInfo {
    std::string card;     // the driver's name for the device
    std::string busInfo;  // where it is attached, e.g. "usb-0000:00:14.0-1"
    uint32_t deviceCaps = 0;  // V4L2_CAP_* of this node (not of the whole device)
    bool offersMjpeg = false;
};

// Opens V4L2 nodes and asks them; tests stand in for the kernel here.
class VideoNodes {
public:
    virtual ~VideoNodes() = default;
    // What the node at path reports, or nothing when it cannot be opened.
    virtual std::optional<NodeInfo> query(const std::string& path) const = 0;
};

// VIDIOC_QUERYCAP and VIDIOC_ENUM_FMT on the real device node.
class KernelVideoNodes final : public VideoNodes {
public:
    std::optional<NodeInfo> query(const std::string& path) const override;
};

// Whether the node captures video frames (UVC metadata nodes do not).
bool capturesVideo(const NodeInfo& node);

}  // namespace capture
