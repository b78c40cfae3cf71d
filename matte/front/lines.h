#pragma once

#include <string>
#include <string_view>

namespace Matte {

// "progress %.3f" of the fraction clamped to 0..1 (NaN reads 0).
std::string progressLine(double fraction);

// Prints the progress line and flushes stdout at once.
void progress(double fraction);

// The message and a line feed on stderr in one write, then exit status 1.
[[noreturn]] void fail(std::string_view message);

}  // namespace Matte
