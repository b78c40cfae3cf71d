#include "camera/tool.h"
#include "platform/capture/linux_platform.h"

int main(int argc, char** argv) { CameraTool::main({argv, argv + argc}, capture::LinuxPlatform()); }
