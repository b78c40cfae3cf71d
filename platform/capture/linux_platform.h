#pragma once

#include "platform/capture/platform.h"

namespace capture {

// The machine's own cameras (V4L2) and permissions.
class LinuxPlatform final : public Platform {
public:
    std::vector<Camera> cameras() const override;
    bool cameraAccess() const override;
    bool microphoneAccess() const override;
    bool accessibilityTrusted() const override;
};

}  // namespace capture
