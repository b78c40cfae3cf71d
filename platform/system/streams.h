#pragma once

#include <string>
#include <string_view>

namespace streams {

// Writes the text in one write(2) on the descriptor, bypassing stdio buffers.
void writeAll(int fd, std::string_view text);

// Delivers what stdout still buffers and ends the process at once: no
// destructors or atexit handlers run, so loaded engines are never torn down.
[[noreturn]] void exitNow(int status);

// The text with each control character (C0 and DEL) written as a visible
// escape, "\n" or "\x1b", so that text taken from input never starts a line.
std::string oneLine(std::string_view text);

// Writes oneLine(message) + "\n" to stderr in one write, then exitNow(1).
[[noreturn]] void failLine(std::string_view message);

// Prints the line followed by "\n" on stdout and flushes it.
void sayLine(std::string_view line);

}  // namespace streams
