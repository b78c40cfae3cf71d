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
    explicit Workers(int threads);
    // Tasks not yet started are dropped unrun; running ones end first.
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // May be called from any thread.
    void post(std::function<void()> task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace TextReader
