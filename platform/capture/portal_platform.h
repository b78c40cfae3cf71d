#pragma once

#include <chrono>
#include <string>

#include "platform/capture/platform.h"

namespace capture {

// Inside a Flatpak sandbox no camera device is visible: cameras come through
// the desktop portal and PipeWire instead. Outside one, setting
// VANTRY_CAMERA_PORTAL=1 chooses the portal too (a sandbox of another kind).
bool cameraThroughPortal(const std::string& root);

// Cameras and the camera permission through the desktop portal; the
// microphone and accessibility as on an unsandboxed system.
class PortalPlatform final : public Platform {
public:
    // How long a request waits for the user to answer the portal's dialog.
    static constexpr std::chrono::milliseconds dialogTimeout = std::chrono::minutes(2);

    explicit PortalPlatform(std::chrono::milliseconds timeout = dialogTimeout) : timeout_(timeout) {}

    // The camera nodes PipeWire shows the sandbox. Before access is granted
    // PipeWire shows none: then a camera the portal knows of is one entry,
    // "default", recorded from whichever camera PipeWire picks.
    std::vector<Camera> cameras() const override;
    // Whether the portal hands out the cameras now.
    bool cameraAccess() const override;
    // The portal's stored answer where the sandbox can read it; else granted
    // when the portal hands out the cameras, and ask when it does not (a
    // stored no cannot be told from a question not yet asked).
    Permission cameraPermission() const override;
    // The portal's dialog where it shows one; granted only when the portal
    // then hands out the cameras.
    bool requestCameraAccess() const override;
    bool microphoneAccess() const override;
    bool accessibilityTrusted() const override;

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace capture
