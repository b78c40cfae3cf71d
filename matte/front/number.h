#pragma once

#include <optional>
#include <string_view>

namespace Matte {

// The whole text as one C-locale floating-point number (decimal, hexadecimal,
// inf or nan words); none when it is empty, starts with white space or has
// anything left over.
std::optional<double> readNumber(std::string_view text);

}  // namespace Matte
