/*
 * Runs camera discovery on a made-up /sys and /dev tree, so no real hardware is involved. Each
 * test adds nodes and links to a FakeSystem, scripts what the nodes answer under their paths in
 * that tree, and compares the cameras returned. A node without a scripted answer counts as one
 * that won't open.
 */
#include "platform/capture/discovery.h"

#include <gtest/gtest.h>

#include "tests/platform/capture/fake_system.h"

namespace {

using capture::CameraKind;

TEST(CameraDiscovery, KeepsCaptureNodesInNumberOrderWithStableIds) {
    FakeSystem system;
    system.addUsbNode("video0", "1-1", "fixed");      // built-in camera
    system.addUsbNode("video1", "1-1", "fixed");      // its metadata node
    system.addUsbNode("video10", "1-3", "");          // no removable attribute anywhere
    // Added after video10 and also later in text order, yet expected before it: the nodes are
    // sorted by number.
    system.addUsbNode("video2", "1-2", "removable");  // plugged-in camera
    system.addUsbNode("video3", "1-4", "removable");  // will not open
    system.addLink("by-id", "usb-Acme_Cam_42-video-index0", "video0");
    system.addLink("by-id", "usb-Acme_Cam_42-video-index1", "video1");
    system.addLink("by-path", "pci-0000:00:14.0-usb-0:1:1.0-video-index0", "video0");
    system.addLink("by-path", "pci-0000:00:14.0-usb-0:2:1.0-video-index0", "video2");
    system.addFile("sys/class/video4linux/v4l-subdev0");  // not a video node

    ScriptedNodes nodes;
    nodes.answers[system.path("dev/video0")] = captureNode("Integrated Camera", "usb-0000:00:14.0-1", true);
    nodes.answers[system.path("dev/video1")] = metadataNode("Integrated Camera", "usb-0000:00:14.0-1");
    nodes.answers[system.path("dev/video2")] = captureNode("USB Webcam", "usb-0000:00:14.0-2");
    nodes.answers[system.path("dev/video10")] = captureNode("Capture Card", "usb-0000:00:14.0-3");

    const std::vector<capture::Camera> cameras = capture::discoverCameras(system.root(), nodes);
    // Five nodes leave three cameras: video1 only captures metadata and video3 has no answer.
    ASSERT_EQ(cameras.size(), 3u);

    EXPECT_EQ(cameras[0].uniqueID, "usb-Acme_Cam_42-video-index0");  // by-id wins over by-path
    EXPECT_EQ(cameras[0].localizedName, "Integrated Camera");
    EXPECT_EQ(cameras[0].deviceType, CameraKind::builtIn);
    EXPECT_EQ(cameras[1].uniqueID, "pci-0000:00:14.0-usb-0:2:1.0-video-index0");
    EXPECT_EQ(cameras[1].localizedName, "USB Webcam");
    EXPECT_EQ(cameras[1].deviceType, CameraKind::external);
    // With no link in by-id or by-path, the id is made of the bus and the card name, joined by a
    // colon.
    EXPECT_EQ(cameras[2].uniqueID, "usb-0000:00:14.0-3:Capture Card");
    // A device without a removable attribute counts as external.
    EXPECT_EQ(cameras[2].deviceType, CameraKind::external);
}

TEST(CameraDiscovery, OpensNodesWithFfmpegsV4l2InputPreferringMjpeg) {
    FakeSystem system;
    system.addUsbNode("video0", "1-1", "fixed");
    system.addUsbNode("video2", "1-2", "removable");
    ScriptedNodes nodes;
    nodes.answers[system.path("dev/video0")] = captureNode("A", "usb-1", true);
    nodes.answers[system.path("dev/video2")] = captureNode("B", "usb-2", false);

    const std::vector<capture::Camera> cameras = capture::discoverCameras(system.root(), nodes);
    ASSERT_EQ(cameras.size(), 2u);
    using Options = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(cameras[0].input.format, "v4l2");
    EXPECT_EQ(cameras[0].input.url, system.path("dev/video0"));
    // The comparison covers the whole list in order. The input_format entry appears only for a
    // node that reports MJPEG, so the second camera ends at the frame rate.
    EXPECT_EQ(cameras[0].input.options,
              (Options{{"video_size", "1280x720"}, {"framerate", "30"}, {"input_format", "mjpeg"}}));
    EXPECT_EQ(cameras[1].input.options, (Options{{"video_size", "1280x720"}, {"framerate", "30"}}));
}

TEST(CameraDiscovery, FindsNothingWithoutVideo4Linux) {
    FakeSystem system;
    // The tree has no sys folder yet; that must give an empty list, not an error.
    EXPECT_TRUE(capture::discoverCameras(system.root(), ScriptedNodes()).empty());
    system.addFile("dev/video0");  // a node file without sysfs is not a camera
    EXPECT_TRUE(capture::discoverCameras(system.root(), ScriptedNodes()).empty());
}

TEST(CameraDiscovery, KeepsNamesAsTheDriverGivesThem) {
    FakeSystem system;
    system.addUsbNode("video0", "1-1", "fixed");
    ScriptedNodes nodes;
    // The bytes ff and fe never occur in valid UTF-8. The name must come through unchanged,
    // neither repaired nor refused.
    nodes.answers[system.path("dev/video0")] = captureNode("Cam\xff\xfe", "usb-1");
    const std::vector<capture::Camera> cameras = capture::discoverCameras(system.root(), nodes);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].localizedName, "Cam\xff\xfe");
}

}  // namespace
