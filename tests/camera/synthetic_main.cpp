// vantry-camera with one synthetic camera in place of V4L2 and camera access
// granted: a test-only build.
#include "camera/tool.h"
#include "tests/platform/capture/support/scripted_platform.h"

int main(int argc, char** argv) {
    capture_testing::ScriptedPlatform platform;
    platform.cameraList = {capture_testing::syntheticCamera("synthetic", 320, 240, 30)};
    CameraTool::main({argv, argv + argc}, platform);
}
