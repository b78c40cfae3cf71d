#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace TextReader {

// What the reads of each look teach, learned look after look, and what the
// reads of a look may use: all that the looks up to `lag` looks before it
// taught, however the reads are spread over threads and whenever they end.
// Nothing is learned until a read asks what its look knows: that read learns
// the looks due, waiting for their reads, so the thread handing out the reads
// never waits for them.
//
// Threads: startLook, lesson and knowledge come from one thread, look by look.
// Knowledge::get may be called from any thread, by a read of the look once
// every read of the looks before it has started or been dropped (reads that
// start in the order they were handed out): then the lessons it waits for are
// under way, and a read waiting for what its look knows never holds up one
// whose lesson is learned before it.
template <class Lesson, class Known>
class Lessons {
    struct Shared;

public:
    // Learns the lessons one look gave, in the order they were handed out,
    // those never given (their promise dropped) left out; returns what is
    // known after them. Called once a look, in their order, one call at a
    // time, on whichever thread asks first; it must not throw.
    using Learn = std::function<Known(std::vector<Lesson>)>;

    // What a look's reads may use, once the looks before it are learned.
    class Knowledge {
    public:
        // Waits for (or learns) the looks due; valid while the Knowledge lasts.
        const Known& get() const;

    private:
        friend class Lessons;
        std::shared_ptr<Shared> shared_;
        std::shared_ptr<std::optional<Known>> known_;
        int look_ = 0;
    };

    // `lag` ≥ 1: a look never waits for its own reads.
    Lessons(Known start, Learn learn, int lag) : shared_(std::make_shared<Shared>(std::move(start), std::move(learn), lag)) {}

    // The looks are numbered 0, 1, ... in the order they start.
    void startLook(int look);
    // A lesson of the look last started, given by one of its reads; a promise
    // dropped unkept teaches nothing.
    std::shared_ptr<std::promise<Lesson>> lesson();
    // What the reads of the look last started may use.
    Knowledge knowledge();

private:
    struct Shared {
        Shared(Known start, Learn learn, int lag) : known(std::move(start)), learn(std::move(learn)), lag(lag) {}
        std::mutex mutex;
        std::condition_variable learned;
        Known known;                 // after the looks learned
        const Learn learn;           // called only by the thread that set `learning`
        const int lag;
        int looksLearned = 0;        // looks 0 .. looksLearned − 1
        bool learning = false;
        // The lessons of the looks not yet learned, oldest first.
        std::deque<std::vector<std::shared_future<Lesson>>> looks;
        // What the looks waiting for it will know, oldest first.
        std::deque<std::pair<int, std::shared_ptr<std::optional<Known>>>> waiting;
    };

    // Hands what is known to the looks it is all they may use; under the mutex.
    static void settle(Shared& shared);

    std::shared_ptr<Shared> shared_;
    int look_ = -1;
    Knowledge thisLook_;
};

template <class Lesson, class Known>
void Lessons<Lesson, Known>::settle(Shared& shared) {
    while (!shared.waiting.empty() && shared.waiting.front().first - shared.lag < shared.looksLearned) {
        *shared.waiting.front().second = shared.known;
        shared.waiting.pop_front();
    }
}

template <class Lesson, class Known>
void Lessons<Lesson, Known>::startLook(int look) {
    look_ = look;
    thisLook_ = {};
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->looks.emplace_back();
}

template <class Lesson, class Known>
std::shared_ptr<std::promise<Lesson>> Lessons<Lesson, Known>::lesson() {
    auto promise = std::make_shared<std::promise<Lesson>>();
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->looks.back().push_back(promise->get_future().share());
    return promise;
}

template <class Lesson, class Known>
typename Lessons<Lesson, Known>::Knowledge Lessons<Lesson, Known>::knowledge() {
    if (!thisLook_.shared_) {
        thisLook_.shared_ = shared_;
        thisLook_.known_ = std::make_shared<std::optional<Known>>();
        thisLook_.look_ = look_;
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->waiting.emplace_back(look_, thisLook_.known_);
        settle(*shared_);
    }
    return thisLook_;
}

template <class Lesson, class Known>
const Known& Lessons<Lesson, Known>::Knowledge::get() const {
    Shared& shared = *shared_;
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.learned.wait(lock, [&] { return *known_ || !shared.learning; });
    if (*known_) return **known_;
    shared.learning = true;
    while (!*known_) {
        // The look due has ended: the look waiting for it started after it.
        std::vector<std::shared_future<Lesson>> due = std::move(shared.looks.front());
        shared.looks.pop_front();
        lock.unlock();
        std::vector<Lesson> given;
        for (const std::shared_future<Lesson>& lesson : due) {
            try {
                given.push_back(lesson.get());
            } catch (const std::future_error&) {
                // Its read was dropped unread.
            }
        }
        Known known = shared.learn(std::move(given));
        lock.lock();
        shared.known = std::move(known);
        ++shared.looksLearned;
        settle(shared);
        // A read waiting for its look may be one whose lesson comes next.
        shared.learned.notify_all();
    }
    shared.learning = false;
    shared.learned.notify_all();
    return **known_;
}

}  // namespace TextReader
