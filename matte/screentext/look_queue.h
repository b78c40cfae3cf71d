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
    cv::Mat frame;                  // upright grey picture to read, its own; empty: unchanged
    std::optional<double> progress; // fraction to print after the look's line
};

// Plans each look's reading on a thread of its own, so that decoding the next
// frames goes on meanwhile, and prints the looks in their order on another
// while their lines are read on the reader's threads. Holds at most
// `capacity` looks waiting to be planned and as many waiting to be printed;
// the output is what reading them one after another prints.
class LookQueue {
public:
    LookQueue(ScreenReader& reader, size_t capacity);
    // Abandons whatever is still queued: nothing more is printed.
    ~LookQueue();
    LookQueue(const LookQueue&) = delete;
    LookQueue& operator=(const LookQueue&) = delete;

    // Waits while the queue is full. Throws the failure that stopped the
    // printing, if one did.
    void push(Look look);

    // Returns once every look is printed; throws the failure that stopped
    // the reading, if one did.
    void finish();

private:
    void planLooks();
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
    std::deque<Look> looks_;        // to plan
    std::deque<Started> started_;   // to print
    bool abandoned_ = false, planning_ = false, printing_ = false;
    std::exception_ptr failure_;
    std::thread planner_, printer_;
};

}  // namespace TextReader
