#pragma once

#include <vector>

#include "platform/capture/camera.h"

namespace capture {

enum class Permission { ask, denied, granted };

// The capture services the camera tool reaches: which cameras exist and what
// the process may use. On Linux there is no prompt: each answer is a check
// made at the moment of the call.
class Platform {
public:
    virtual ~Platform() = default;
    // The cameras found by one fresh discovery, in a stable order.
    virtual std::vector<Camera> cameras() const = 0;
    virtual bool cameraAccess() const = 0;
    // The user's standing decision on the camera, without asking.
    virtual Permission cameraPermission() const { return cameraAccess() ? Permission::granted : Permission::denied; }
    // Asks for the camera where the platform can ask, waiting for the answer;
    // whether the camera can be used now.
    virtual bool requestCameraAccess() const { return cameraAccess(); }
    virtual bool microphoneAccess() const = 0;
    // Whether global input can be observed (the accessibility permission).
    virtual bool accessibilityTrusted() const = 0;
};

}  // namespace capture
