#pragma once

#include <string>
#include <utility>
#include <vector>

namespace capture {

// V4L2 tells only these two kinds of camera apart.
enum class CameraKind { builtIn, external };

// What FFmpeg's input call needs to open a camera: the input format's name,
// the URL and the format's options.
struct CameraInput {
    std::string format;
    std::string url;
    std::vector<std::pair<std::string, std::string>> options;
};

struct Camera {
    std::string uniqueID;       // stable across reboots where the system allows
    std::string localizedName;  // the name shown to users
    CameraKind deviceType = CameraKind::external;
    CameraInput input;
};

}  // namespace capture
