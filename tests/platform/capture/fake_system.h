#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/capture/video_nodes.h"
#include "tests/support/temp_dir.h"

// A folder laid out like the parts of /sys and /dev that V4L2 discovery reads.
class FakeSystem {
public:
    const std::string& root() const { return folder_.path(); }
    std::string path(const std::string& relative) const { return folder_ / relative; }

    // Node (e.g. "video0") of the USB device usbDevice (e.g. "1-1"), whose
    // "removable" attribute reads removable unless that is empty; /dev gets
    // the node's file.
    void addUsbNode(const std::string& node, const std::string& usbDevice, const std::string& removable);
    // A udev link /dev/v4l/<folder>/<name> to the node.
    void addLink(const std::string& folder, const std::string& name, const std::string& node);
    void addFile(const std::string& relative, const std::string& content = "");
    void addSymlink(const std::string& relative, const std::string& target);

private:
    testing_support::TempDir folder_;
};

// Stands in for the kernel: what each node path answers when opened.
struct ScriptedNodes final : capture::VideoNodes {
    std::map<std::string, std::optional<capture::NodeInfo>> answers;  // by path; missing means it won't open

    std::optional<capture::NodeInfo> query(const std::string& path) const override {
        auto found = answers.find(path);
        return found == answers.end() ? std::nullopt : found->second;
    }
};

capture::NodeInfo captureNode(const std::string& card, const std::string& bus, bool mjpeg = false);
capture::NodeInfo metadataNode(const std::string& card, const std::string& bus);
