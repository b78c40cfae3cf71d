/*
 * Answers two questions about paths by asking the system about the files behind them. sameFile
 * compares what two paths resolve to, and requireRegularFile opens a path for reading and throws
 * Failure unless it leads to a regular file.
 */
#include "platform/system/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/failure.h"

namespace files {

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void requireRegularFile(const std::string& path, const std::string& domain) {
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw Failure(std::strerror(errno), domain, errno);
    struct stat status {};
    // Asking the open descriptor, not the path again, judges the very file that was opened.
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    if (!regular) throw Failure("not a regular file", domain, EINVAL);
}

}  // namespace files
