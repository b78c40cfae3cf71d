#pragma once

#include <string_view>

namespace streams {

// Writes the text in one write(2) on the descriptor, bypassing stdio buffers.
void writeAll(int fd, std::string_view text);

// Delivers what stdout still buffers and ends the process at once: no
// destructors or atexit handlers run, so loaded engines are never torn down.
[[noreturn]] void exitNow(int status);

// Writes message + "\n" to stderr in one write, then exitNow(1).
[[noreturn]] void failLine(std::string_view message);

// Prints the line followed by "\n" on stdout and flushes it.
void sayLine(std::string_view line);

}  // namespace streams
