#pragma once

#include <string>

namespace files {

// While it lives, the file at the path is deleted when SIGTERM or SIGINT ends
// the process, so that an interrupted run leaves no half-written file behind;
// the process then still dies of the signal. A signal the parent set to be
// ignored stays ignored. Made and destroyed on one thread; a handful may live
// at once (more are not watched).
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(const std::string& path);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    int slot_;
};

}  // namespace files
