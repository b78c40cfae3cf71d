// vantry-camera on the desktop portal with a dialog that is given up after
// two seconds: a test-only build, so that a test can wait that long.
#include <chrono>

#include "camera/tool.h"
#include "platform/capture/portal_platform.h"

int main(int argc, char** argv) {
    CameraTool::main({argv, argv + argc}, capture::PortalPlatform(std::chrono::seconds(2)));
}
