/*
 * Passes looks through two bounded stages, each with its own thread: the planner takes them from
 * the first queue and starts their reading, the printer takes them from the second, waits for
 * their lines and writes them out. With one thread per stage and first-in, first-out queues, the
 * output keeps the order of the pushes. One mutex guards the queues and flags, and one condition
 * variable announces every change to them.
 */
#include "matte/screentext/look_queue.h"

#include <cstdio>

#include "matte/front/lines.h"
#include "matte/screentext/records.h"
#include "platform/system/format.h"
#include "platform/system/json_text.h"

namespace TextReader {

LookQueue::LookQueue(ScreenReader& reader, size_t capacity)
    : reader_(reader), capacity_(capacity), planner_([this] { planLooks(); }), printer_([this] { printLooks(); }) {}

// Does not drain the queues, so finish() has to come first if every look is to be printed. Joining
// still waits for a reading step already under way.
LookQueue::~LookQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
    }
    changed_.notify_all();
    planner_.join();
    printer_.join();
}

void LookQueue::rethrowFailure() {
    if (failure_) std::rethrow_exception(failure_);
}

void LookQueue::push(Look look) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return looks_.size() < capacity_ || failure_; });
    rethrowFailure();
    looks_.push_back(std::move(look));
    changed_.notify_all();
}

void LookQueue::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A look being planned or printed is in neither queue; without the two flags this could return
    // before its line is out.
    changed_.wait(lock, [&] { return (looks_.empty() && started_.empty() && !planning_ && !printing_) || failure_; });
    rethrowFailure();
}

void LookQueue::planLooks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Only this thread adds to the second queue, so the room seen here is still there after
        // the unlocked planning.
        changed_.wait(lock, [&] { return (!looks_.empty() && started_.size() < capacity_) || abandoned_; });
        if (abandoned_) return;
        Look look = std::move(looks_.front());
        looks_.pop_front();
        planning_ = true;
        changed_.notify_all();
        lock.unlock();
        Started started{look.time, {}, look.progress};
        if (!look.frame.empty()) started.lines = reader_.start(std::move(look.frame));
        lock.lock();
        started_.push_back(std::move(started));
        planning_ = false;
        changed_.notify_all();
    }
}

void LookQueue::printLooks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !started_.empty() || abandoned_; });
        if (abandoned_) return;
        Started look = std::move(started_.front());
        started_.pop_front();
        printing_ = true;
        changed_.notify_all();
        lock.unlock();
        std::string line;
        try {
            line = !look.lines ? "same " + fixed3(look.time)
                               : "read " + fixed3(look.time) + " " + jsonTextOr(lineRecords(look.lines->lines()), "[]");
        } catch (...) {
            // The failure stays set once this thread has ended, so later calls to push() and
            // finish() throw it instead of waiting for a printer that is gone.
            lock.lock();
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        lock.lock();
        // Checked and written under one lock, so no line can follow once the destructor has set
        // the flag.
        if (abandoned_) return;
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        if (look.progress) Matte::progress(*look.progress);
        std::fflush(stdout);
        printing_ = false;
        changed_.notify_all();
    }
}

}  // namespace TextReader
