#include "matte/screentext/workers.h"

#include <utility>

namespace TextReader {

Workers::Workers(int threads) {
    for (int t = 1; t < threads; ++t) helpers_.emplace_back([this] { helperLoop(); });
}

Workers::~Workers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

// Takes jobs of the current batch until none is left or one has failed.
void Workers::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!failure_ && next_ < count_) {
        size_t i = next_++;
        lock.unlock();
        try {
            (*job_)(i);
        } catch (...) {
            lock.lock();
            if (!failure_) failure_ = std::current_exception();
            continue;
        }
        lock.lock();
    }
}

void Workers::helperLoop() {
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || batch_ != seen; });
            if (stopping_) return;
            seen = batch_;
            ++busy_;
        }
        work();
        std::lock_guard<std::mutex> lock(mutex_);
        if (--busy_ == 0) done_.notify_all();
    }
}

void Workers::run(size_t count, const std::function<void(size_t)>& job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        count_ = count;
        next_ = 0;
        failure_ = nullptr;
        ++batch_;
    }
    if (count > 1) wake_.notify_all();
    work();
    std::unique_lock<std::mutex> lock(mutex_);
    // Helpers that woke for this batch finish their job before it ends.
    done_.wait(lock, [&] { return busy_ == 0; });
    count_ = 0;
    job_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace TextReader
