#pragma once

#include <string_view>

namespace Main {

// "progress %.3f" and a line feed on stderr in one write; the caller caps it.
void progress(double fraction);

// "error " + the message and a line feed on stderr in one write, then status 1.
[[noreturn]] void fail(std::string_view message);

}  // namespace Main
