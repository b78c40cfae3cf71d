#pragma once

#include <string_view>

namespace CameraTool {

// The line on stdout, flushed at once so the host sees it through a pipe.
void say(std::string_view line);

// The message and a line feed on stderr in one write, then exit status 1.
[[noreturn]] void fail(std::string_view message);

// The message and a line feed on stderr in one write; the run goes on.
void report(std::string_view message);

}  // namespace CameraTool
