/*
 * Picks the portal or the plain Linux platform; CameraTool::main never returns, so only one runs.
 */
#include "camera/tool.h"
#include "platform/capture/linux_platform.h"
#include "platform/capture/portal_platform.h"

int main(int argc, char** argv) {
    if (capture::cameraThroughPortal("/")) CameraTool::main({argv, argv + argc}, capture::PortalPlatform());
    CameraTool::main({argv, argv + argc}, capture::LinuxPlatform());
}
