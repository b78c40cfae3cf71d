/*
 * Builds the fake device tree and the node answers that the capture tests share. Files and links
 * go through two helpers that make missing parent folders first, so tests needn't prepare any.
 * Links are relative, as in the real trees, and therefore resolve inside the temporary folder.
 */
#include "tests/platform/capture/fake_system.h"

#include <filesystem>
#include <linux/videodev2.h>

namespace fs = std::filesystem;

void FakeSystem::addFile(const std::string& relative, const std::string& content) {
    fs::create_directories(fs::path(path(relative)).parent_path());
    testing_support::writeFile(path(relative), content);
}

void FakeSystem::addSymlink(const std::string& relative, const std::string& target) {
    fs::create_directories(fs::path(path(relative)).parent_path());
    // The target is stored as written and need not exist; a link that is already there makes this
    // throw.
    fs::create_symlink(target, path(relative));
}

void FakeSystem::addUsbNode(const std::string& node, const std::string& usbDevice, const std::string& removable) {
    const std::string device = "sys/devices/pci0000:00/0000:00:14.0/usb1/" + usbDevice;
    const std::string interface = device + "/" + usbDevice + ":1.0";
    const std::string nodeFolder = interface + "/video4linux/" + node;
    fs::create_directories(path(nodeFolder));
    if (!removable.empty()) addFile(device + "/removable", removable + "\n");
    // From .../1-1/1-1:1.0/video4linux/video0, three steps up lead to .../1-1, and the name then
    // leads back down to the interface.
    addSymlink(nodeFolder + "/device", "../../../" + usbDevice + ":1.0");
    // substr(4) drops "sys/", because two steps up from sys/class/video4linux is already sys.
    addSymlink("sys/class/video4linux/" + node, "../../" + nodeFolder.substr(4));
    addFile("dev/" + node);
}

void FakeSystem::addLink(const std::string& folder, const std::string& name, const std::string& node) {
    addSymlink("dev/v4l/" + folder + "/" + name, "../../" + node);
}

capture::NodeInfo captureNode(const std::string& card, const std::string& bus, bool mjpeg) {
    return {card, bus, V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT, mjpeg};
}

capture::NodeInfo metadataNode(const std::string& card, const std::string& bus) {
    // Lacks V4L2_CAP_VIDEO_CAPTURE, which is what sets it apart from captureNode.
    return {card, bus, V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT, false};
}
