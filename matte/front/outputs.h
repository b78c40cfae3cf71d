#pragma once

#include <string>

namespace Matte {

// Throws Failure before any work when a mode could not or must not write the
// output path: "No such file or directory" for an empty path, "the output is
// the input file" when it names the input (also through a link), which
// writing would destroy.
void checkOutput(const std::string& input, const std::string& output);

}  // namespace Matte
