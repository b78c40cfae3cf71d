#pragma once

#include <string>
#include <vector>

#include "platform/capture/platform.h"

namespace CameraTool {

// Runs the command the arguments name (the program name first) on the
// platform's cameras and permissions, then ends the process: status 0, or 1
// after an error line.
[[noreturn]] void main(const std::vector<std::string>& arguments, const capture::Platform& platform);

}  // namespace CameraTool
