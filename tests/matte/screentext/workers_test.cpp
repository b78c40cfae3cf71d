/*
 * Checks which threads run posted tasks, and what becomes of tasks that never start or whose
 * thread fails at its start. Tasks are wrapped in packaged tasks and followed through their
 * futures. Where they must run, the futures are waited on before the Workers object leaves its
 * scope, because its destruction drops what hasn't started.
 */
#include "matte/screentext/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>

using TextReader::Workers;

TEST(Workers, EveryTaskRunsOnceOnThreadsThatLast) {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<std::atomic<int>> runs(200);
    {
        Workers workers(2);
        std::vector<std::future<void>> done;
        for (size_t i = 0; i < runs.size(); ++i) {
            // A packaged_task can be moved but not copied; the shared pointer lets the posted
            // lambda be copied and still hold the one task.
            auto task = std::make_shared<std::packaged_task<void()>>([&, i] {
                ++runs[i];
                std::lock_guard<std::mutex> lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
            done.push_back(task->get_future());
            workers.post([task] { (*task)(); });
        }
        for (std::future<void>& d : done) d.get();
    }
    for (auto& r : runs) ASSERT_EQ(r, 1);
    EXPECT_LE(threads.size(), 2u);
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

TEST(Workers, TasksNotStartedWhenTheyGoAreDropped) {
    std::atomic<int> ran = 0;
    std::future<void> dropped;
    {
        Workers none(0);  // no thread: every task stays queued
        auto task = std::make_shared<std::packaged_task<void()>>([&] { ++ran; });
        dropped = task->get_future();
        none.post([task] { (*task)(); });
    }
    EXPECT_EQ(ran, 0);
    // The task was destroyed without running, so its future reports a broken promise instead of
    // waiting for ever.
    EXPECT_THROW(dropped.get(), std::future_error);
}

// What a thread makes at its start is there for every task it runs; a start
// that fails leaves the tasks to run without it.
TEST(Workers, EachThreadStartsBeforeItsFirstTask) {
    for (bool failing : {false, true}) {
        // One flag per thread, false on each new one, so a task sees true only if the start ran on
        // its own thread. It is set before the throw, so the failing round counts too.
        static thread_local bool started = false;
        std::atomic<int> starts = 0, tasksOnStartedThreads = 0;
        constexpr int tasks = 50;
        {
            Workers workers(2, [&] {
                ++starts;
                started = true;
                if (failing) throw std::runtime_error("model missing");
            });
            std::vector<std::future<void>> done;
            for (int i = 0; i < tasks; ++i) {
                auto task = std::make_shared<std::packaged_task<void()>>([&] { tasksOnStartedThreads += started; });
                done.push_back(task->get_future());
                workers.post([task] { (*task)(); });
            }
            for (std::future<void>& d : done) d.get();
        }
        EXPECT_EQ(starts, 2);
        EXPECT_EQ(tasksOnStartedThreads, tasks);
    }
}
