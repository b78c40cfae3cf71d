#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace TextReader {

// Threads kept for the life of the object, so that whatever a task keeps per
// thread (a recogniser's state) is made once. Tasks start in the order they
// were posted, each on whichever thread is free; a task reports its own result
// and failure (a packaged task's future), so none may throw.
class Workers {
public:
    // Each thread runs `threadStart` (when given) before its first task, to
    // make what it keeps per thread while nothing is posted yet. Its failure
    // is dropped: the tasks that need what it makes fail themselves.
    explicit Workers(int threads, std::function<void()> threadStart = {});
    // Tasks not yet started are dropped unrun; running ones end first.
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // May be called from any thread.
    void post(std::function<void()> task);

private:
    void work(const std::function<void()>& threadStart);

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace TextReader
