#pragma once

#include <string>
#include <vector>

namespace Main {

// The whole run of vantry-speech over its arguments (program name first): the
// transcript on stdout and status 0, or an error line and status 1.
[[noreturn]] void main(const std::vector<std::string>& arguments);

}  // namespace Main
