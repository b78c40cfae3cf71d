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

// Reads and prints the looks in their order on a thread of its own, so that
// decoding the next frames goes on while one is being recognised. Holds at
// most `capacity` looks; the output is what reading them one after another
// prints.
class LookQueue {
public:
    LookQueue(ScreenReader& reader, size_t capacity);
    // Abandons whatever is still queued: nothing more is printed.
    ~LookQueue();
    LookQueue(const LookQueue&) = delete;
    LookQueue& operator=(const LookQueue&) = delete;

    // Waits while the queue is full. Throws the failure that stopped the
    // reading, if one did.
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
    std::deque<Look> looks_;
    bool finishing_ = false, abandoned_ = false, idle_ = true;
    std::exception_ptr failure_;
    std::thread printer_;
};

}  // namespace TextReader
