#pragma once

#include <string>
#include <vector>

#include "platform/capture/platform.h"

namespace capture_testing {

// A platform whose cameras and answers the test sets.
struct ScriptedPlatform final : capture::Platform {
    std::vector<capture::Camera> cameraList;
    bool camera = true;
    bool microphone = true;
    bool accessibility = false;

    std::vector<capture::Camera> cameras() const override { return cameraList; }
    bool cameraAccess() const override { return camera; }
    bool microphoneAccess() const override { return microphone; }
    bool accessibilityTrusted() const override { return accessibility; }
};

// A camera whose frames come from FFmpeg's testsrc2 pattern at the pace of a
// real camera.
capture::Camera syntheticCamera(const std::string& id, int width, int height, int rate);

}  // namespace capture_testing
