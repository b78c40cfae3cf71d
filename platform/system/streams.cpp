/*
 * Writes text and ends the process. failLine chains the rest: oneLine escapes the message,
 * writeAll puts it on stderr, and exitNow flushes stdout before leaving with status 1.
 */
#include "platform/system/streams.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace streams {

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        // Any other error drops the rest of the text silently; a short write goes round again with
        // what remains.
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void exitNow(int status) {
    std::fflush(stdout);
    _exit(status);
}

std::string oneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        // Unsigned, so that UTF-8 bytes from 0x80 up pass unchanged instead of comparing as
        // negative.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            line += c;
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else {
            // Four characters and the terminating zero.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            line += escape;
        }
    }
    return line;
}

void failLine(std::string_view message) {
    std::string line = oneLine(message);
    line += '\n';
    writeAll(STDERR_FILENO, line);
    exitNow(1);
}

void sayLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace streams
