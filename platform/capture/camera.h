#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace capture {

// V4L2 and PipeWire tell only these two kinds of camera apart.
enum class CameraKind { builtIn, external };

// What FFmpeg's input call needs to open a camera: the input format's name,
// the URL and the format's options.
struct CameraInput {
    std::string format;
    std::string url;
    std::vector<std::pair<std::string, std::string>> options;
};

// A camera node reached through the desktop portal's PipeWire connection.
struct PipeWireInput {
    std::string node;  // the node's name; empty for whichever camera PipeWire picks
};

struct Camera {
    std::string uniqueID;       // stable across reboots where the system allows
    std::string localizedName;  // the name shown to users
    CameraKind deviceType = CameraKind::external;
    CameraInput input;
    // Set for a camera behind the desktop portal, which is read through
    // PipeWire instead of input.
    std::optional<PipeWireInput> pipewire = std::nullopt;
};

}  // namespace capture
