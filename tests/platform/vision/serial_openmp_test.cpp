/*
 * Checks that OpenMP regions run serially here: loop iterations and sections run once each on one
 * thread, whatever num_threads asks for. The loop test records the thread and team seen by each
 * iteration, the sections test the order of the pushes.
 */
#include <omp.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What one run of a region's body saw.
struct Seen {
    std::thread::id thread;
    int threads;
    int number;
};

}  // namespace

TEST(SerialOpenMp, AParallelLoopRunsEveryIterationOnceOnTheCallingThread) {
    constexpr int iterations = 37;
    std::vector<int> runs(iterations, 0);
    std::vector<Seen> seen(iterations);
#pragma omp parallel for num_threads(4)
    for (int i = 0; i < iterations; ++i) {
        ++runs[i];
        seen[i] = {std::this_thread::get_id(), omp_get_num_threads(), omp_get_thread_num()};
    }
    for (int i = 0; i < iterations; ++i) {
        EXPECT_EQ(runs[i], 1) << i;
        EXPECT_EQ(seen[i].thread, std::this_thread::get_id()) << i;
        EXPECT_EQ(seen[i].threads, 1) << i;
        EXPECT_EQ(seen[i].number, 0) << i;
    }
}

TEST(SerialOpenMp, SectionsRunOnceEachInOrderAlsoWhenNested) {
    std::vector<int> order;
    auto inner = [&order](int outer) {
#pragma omp parallel sections num_threads(2)
        {
#pragma omp section
            order.push_back(outer * 10 + 1);
#pragma omp section
            order.push_back(outer * 10 + 2);
        }
    };
#pragma omp parallel sections num_threads(3)
    {
#pragma omp section
        inner(1);
#pragma omp section
        {
            // A loop region inside a section, itself opening sections.
#pragma omp parallel for num_threads(2)
            for (int i = 2; i < 4; ++i) inner(i);
        }
#pragma omp section
        order.push_back(4);
    }
    // inner(1) gives 11 and 12, the loop's i = 2 and 3 give 21, 22, 31 and 32, and the last
    // section adds 4. The pushes have no lock, so they rely on the serial run.
    EXPECT_EQ(order, (std::vector<int>{11, 12, 21, 22, 31, 32, 4}));
}
