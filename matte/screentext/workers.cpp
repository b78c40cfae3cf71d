/*
 * A fixed set of threads shares one queue: post adds a task under the mutex and wakes a thread,
 * work takes tasks from the front, and the destructor sets the flag that ends each loop before it
 * joins.
 */
#include "matte/screentext/workers.h"

#include <utility>

namespace TextReader {

Workers::Workers(int threads, std::function<void()> threadStart) {
    for (int t = 0; t < threads; ++t) threads_.emplace_back([this, threadStart] { work(threadStart); });
}

Workers::~Workers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    posted_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void Workers::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    posted_.notify_one();
}

void Workers::work(const std::function<void()>& threadStart) {
    try {
        if (threadStart) threadStart();
    } catch (...) {
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        posted_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        // The task runs without the lock, so other threads can post and take tasks meanwhile; the
        // next wait needs it held again.
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace TextReader
