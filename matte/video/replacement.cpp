/*
 * Writes go to a temporary file that is either renamed over the target or deleted on destruction,
 * as committed_ decides.
 */
#include "matte/video/replacement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "platform/system/failure.h"

namespace Matte {

namespace {

std::string besideTarget(const std::string& target) {
    const std::filesystem::path path(target);
    // Process 42 writing out/a.mov uses out/.a.mov.42.partial.
    const std::string name = "." + path.filename().string() + "." + std::to_string(getpid()) + ".partial";
    return (path.parent_path() / name).string();
}

}  // namespace

Replacement::Replacement(std::string target)
    : target_(std::move(target)), path_(besideTarget(target_)), removedOnSignal_(path_) {}

Replacement::~Replacement() {
    if (!committed_) std::remove(path_.c_str());
}

void Replacement::commit() {
    if (std::rename(path_.c_str(), target_.c_str()) != 0) throw Failure(std::strerror(errno), "system", errno);
    // Reached only after a successful rename, so a failed one still has its partial file removed.
    committed_ = true;
}

}  // namespace Matte
