/*
 * Builds the camera list from the video nodes in sysfs, taken in number order; a node that gives
 * no information or does not capture video is left out. Each remaining node gets an identifier
 * from udev's links, a kind from its device's place in sysfs, and the options FFmpeg's v4l2 input
 * needs. Paths start at root, so the code can run on a directory tree other than the real one. A
 * missing folder yields an empty list or a fallback value.
 */
#include "platform/capture/discovery.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>

namespace capture {

namespace fs = std::filesystem;

namespace {

// The comfortable size on two cores; a driver that cannot do it picks the nearest.
constexpr const char* preferredSize = "1280x720";
constexpr const char* preferredRate = "30";

// The whole rest of the name must be a number that fits: "video10" gives 10, while "video",
// "video1a" and "v4l-subdev0" give nothing.
std::optional<unsigned long> nodeNumber(const std::string& name) {
    const std::string prefix = "video";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    unsigned long number = 0;
    const char* end = name.data() + name.size();
    auto [stop, error] = std::from_chars(name.data() + prefix.size(), end, number);
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
}

// The name of the first udev link in folder (by name order) that points at the node.
std::optional<std::string> linkTo(const fs::path& folder, const std::string& node) {
    std::error_code error;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting keeps the choice the same on each run when several
    // links lead to one node.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        fs::path target = fs::read_symlink(folder / name, error);
        // Links are relative, such as "../../video0", so only the last component is compared.
        if (!error && target.filename() == node) return name;
    }
    return std::nullopt;
}

// Tries the link named after the device itself, then the one named after its port, which changes
// when the camera is plugged in elsewhere. The last resort joins bus and card name from the node's
// own information.
std::string stableID(const std::string& root, const std::string& node, const NodeInfo& info) {
    const fs::path links = fs::path(root) / "dev" / "v4l";
    if (auto name = linkTo(links / "by-id", node)) return *name;
    if (auto name = linkTo(links / "by-path", node)) return *name;
    return info.busInfo + ":" + info.card;
}

// The first "removable" attribute met walking up from the node's device (a
// USB interface keeps it on its device) decides; sysfs itself bounds the walk.
CameraKind kindOf(const std::string& root, const std::string& node) {
    std::error_code error;
    // The device path below is free of symlinks, so the prefix it is compared with must be too.
    // The slash added in the loop's test keeps a sibling such as "/sys2" from matching and ends
    // the walk at sys itself.
    const fs::path sys = fs::weakly_canonical(fs::path(root) / "sys", error);
    fs::path device = fs::canonical(fs::path(root) / "sys/class/video4linux" / node / "device", error);
    if (error) return CameraKind::external;
    for (; device.string().starts_with(sys.string() + "/"); device = device.parent_path()) {
        std::ifstream attribute(device / "removable");
        if (!attribute) continue;
        std::string value;
        std::getline(attribute, value);
        // Only "fixed" means built in; other values, "unknown" among them, count as external.
        return value == "fixed" ? CameraKind::builtIn : CameraKind::external;
    }
    return CameraKind::external;
}

CameraInput inputFor(const std::string& devicePath, const NodeInfo& info) {
    CameraInput input{"v4l2", devicePath, {{"video_size", preferredSize}, {"framerate", preferredRate}}};
    // Uncompressed 4:2:2 video of this size and rate is about 55 MB a second, more than USB 2
    // carries in practice. Without MJPEG the format is left for FFmpeg to choose.
    if (info.offersMjpeg) input.options.emplace_back("input_format", "mjpeg");
    return input;
}

}  // namespace

std::vector<std::string> videoNodeNames(const std::string& root) {
    std::vector<std::pair<unsigned long, std::string>> numbered;
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(root) / "sys/class/video4linux", error)) {
        std::string name = entry.path().filename().string();
        if (auto number = nodeNumber(name)) numbered.emplace_back(*number, name);
    }
    // Sorts on the number first, so video2 comes before video10, which plain name order would
    // reverse.
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> names;
    for (auto& [number, name] : numbered) names.push_back(std::move(name));
    return names;
}

std::vector<Camera> discoverCameras(const std::string& root, const VideoNodes& nodes) {
    std::vector<Camera> cameras;
    for (const std::string& node : videoNodeNames(root)) {
        const std::string devicePath = (fs::path(root) / "dev" / node).string();
        std::optional<NodeInfo> info = nodes.query(devicePath);
        if (!info || !capturesVideo(*info)) continue;
        cameras.push_back({stableID(root, node, *info), info->card, kindOf(root, node),
                           inputFor(devicePath, *info)});
    }
    return cameras;
}

}  // namespace capture
