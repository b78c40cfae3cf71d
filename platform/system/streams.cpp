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
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void exitNow(int status) {
    std::fflush(stdout);
    _exit(status);
}

void failLine(std::string_view message) {
    std::string line(message);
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
