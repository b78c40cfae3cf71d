#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <opencv2/core/mat.hpp>

#include "matte/screentext/screen_reader.h"

namespace TextReader {

// One looked-at frame on its way to standard output.
struct Look {
    double time = 0;
    cv::Mat frame;                  // upright grey picture to read; empty: unchanged
    std::optional<double> progress; // fraction to print after the look's line
};

// Prints the looks in their order on a thread of its own. Each look's reading
// is planned when it is pushed and its lines are read on the reader's threads
// meanwhile, so that decoding, planning and reading the next looks go on
// while one waits for its lines. Holds at most `capacity` looks; the output is
// what reading them one after another prints.
class LookQueue {
public:
    LookQueue(ScreenReader& reader, size_t capacity);
    // Abandons whatever is still queued: nothing more is printed.
    ~LookQueue();
    LookQueue(const LookQueue&) = delete;
    LookQueue& operator=(const LookQueue&) = delete;

    // Starts the look's reading on the calling thread (one thread pushes),
    // then waits while the queue is full. Throws the failure that stopped the
    // printing, if one did.
    void push(Look look);

    // Returns once every look is printed; throws the failure that stopped
    // the reading, if one did.
    void finish();

private:
    void printLooks();
    void rethrowFailure();

    ScreenReader& reader_;
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    struct Started {
        double time;
        std::optional<PendingRead> lines;  // none: unchanged
        std::optional<double> progress;
    };
    std::deque<Started> looks_;
    bool finishing_ = false, abandoned_ = false, idle_ = true;
    std::exception_ptr failure_;
    std::thread printer_;
};

}  // namespace TextReader
