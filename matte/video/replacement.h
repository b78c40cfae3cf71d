#pragma once

#include <string>

#include "platform/system/removed_on_signal.h"

namespace Matte {

// A new version of an output file, written beside it and moved over it only
// once complete: a run that fails, or is ended by SIGTERM or SIGINT, leaves
// the previous file as it was and no new one.
class Replacement {
public:
    explicit Replacement(std::string target);
    // Removes the file of an unfinished run.
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Where the new version is written: a hidden name in the target's folder,
    // so the final move is a rename within one file system.
    const std::string& path() const { return path_; }

    // Moves the new version over the target; throws Failure with the system's
    // text when it cannot.
    void commit();

private:
    std::string target_, path_;
    files::RemovedOnSignal removedOnSignal_;
    bool committed_ = false;
};

}  // namespace Matte
