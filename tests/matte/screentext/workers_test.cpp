#include "matte/screentext/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>

using TextReader::Workers;

TEST(Workers, EveryJobRunsOnceOnThreadsThatLast) {
    Workers workers(2);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    for (int batch = 0; batch < 50; ++batch) {
        std::vector<std::atomic<int>> runs(7);
        workers.run(runs.size(), [&](size_t i) {
            ++runs[i];
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        for (auto& r : runs) ASSERT_EQ(r, 1);
    }
    // The caller and one helper, the same ones batch after batch.
    EXPECT_LE(threads.size(), 2u);
    EXPECT_TRUE(threads.count(std::this_thread::get_id()));
}

TEST(Workers, AFailureComesBackToTheCaller) {
    for (int threads : {1, 2}) {
        Workers workers(threads);
        EXPECT_THROW(workers.run(5, [](size_t i) {
            if (i == 2) throw std::runtime_error("job 2");
        }),
                     std::runtime_error);
        std::atomic<int> ran = 0;
        workers.run(3, [&](size_t) { ++ran; });
        EXPECT_EQ(ran, 3) << threads;
    }
}
