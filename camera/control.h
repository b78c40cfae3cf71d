#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace CameraTool {

// The text without the white space at both ends: tabs and every character
// of Unicode's space separators (Zs) in UTF-8.
std::string trimmed(std::string_view text);

// The next control line from stdin, without its line end and trimmed, or
// nothing at the end of input. Blocks.
std::optional<std::string> readControlLine();

}  // namespace CameraTool
