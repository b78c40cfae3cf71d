#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace TextReader {

// Threads kept for the life of the object, so that whatever a job keeps per
// thread (a recogniser's state) is made once. A batch of jobs runs on them and
// on the calling thread together.
class Workers {
public:
    // `threads` counts the calling thread too: 1 runs every job on the caller.
    explicit Workers(int threads);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Runs job(0) … job(count − 1) and returns when all have ended; rethrows
    // the first failure, after which the jobs not yet started are not run.
    void run(size_t count, const std::function<void(size_t)>& job);

private:
    void work();
    void helperLoop();

    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t count_ = 0, next_ = 0;
    unsigned batch_ = 0;
    int busy_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
};

}  // namespace TextReader
