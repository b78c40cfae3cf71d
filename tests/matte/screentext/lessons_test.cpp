#include "matte/screentext/lessons.h"

#include <gtest/gtest.h>

#include <atomic>

#include "matte/screentext/workers.h"

using namespace TextReader;

namespace {

using Teaching = Lessons<int, std::vector<int>>;

// Learning keeps every lesson in order, so what a look knows shows which lessons it was given.
Teaching::Learn keepingAll(std::atomic<int>& calls) {
    return [all = std::vector<int>(), &calls](std::vector<int> lessons) mutable {
        ++calls;
        all.insert(all.end(), lessons.begin(), lessons.end());
        return all;
    };
}

// Looks of 0 to 3 lines; the lesson of line i of look n is 10 n + i.
int linesOf(int look) { return (look * 7) % 4; }

// What look n knows with a lag of two: the lessons of looks up to n − 2 not dropped.
std::vector<int> knownBy(int look, bool (*dropped)(int look, int line)) {
    std::vector<int> known;
    for (int n = 0; n <= look - 2; ++n)
        for (int i = 0; i < linesOf(n); ++i)
            if (!dropped(n, i)) known.push_back(10 * n + i);
    return known;
}

bool noneDropped(int, int) { return false; }
bool someDropped(int look, int line) { return (look + line) % 3 == 1; }

}  // namespace

// Every read of look n knows what looks up to n − 2 taught and nothing more,
// though every look is handed out before the first read runs and the reads end
// in whatever order the threads take them.
TEST(Lessons, ALookKnowsWhatTheLooksTwoBeforeItTaught) {
    constexpr int looks = 24;
    for (bool (*dropped)(int, int) : {noneDropped, someDropped})
        for (int threads : {1, 2}) {
            SCOPED_TRACE(threads);
            std::atomic<int> calls = 0;
            Teaching teaching({}, keepingAll(calls), 2);
            std::vector<std::vector<std::vector<int>>> knew(looks);
            std::vector<std::function<void()>> reads;
            for (int n = 0; n < looks; ++n) {
                teaching.startLook(n);
                knew[size_t(n)].resize(size_t(linesOf(n)));
                for (int i = 0; i < linesOf(n); ++i) {
                    auto lesson = teaching.lesson();
                    if (dropped(n, i)) continue;
                    reads.push_back([&knew, n, i, lesson, knowledge = teaching.knowledge()] {
                        knew[size_t(n)][size_t(i)] = knowledge.get();
                        lesson->set_value(10 * n + i);
                    });
                }
            }
            EXPECT_EQ(calls, 0);
            {
                Workers workers(threads);
                std::vector<std::future<void>> done;
                for (std::function<void()>& read : reads) {
                    auto task = std::make_shared<std::packaged_task<void()>>(std::move(read));
                    done.push_back(task->get_future());
                    workers.post([task] { (*task)(); });
                }
                for (std::future<void>& d : done) d.get();
            }
            int lastRead = 0;
            for (int n = 0; n < looks; ++n)
                for (int i = 0; i < linesOf(n); ++i) {
                    if (dropped(n, i)) continue;
                    EXPECT_EQ(knew[size_t(n)][size_t(i)], knownBy(n, dropped)) << n << " " << i;
                    lastRead = n;
                }
            // Looks are learned once each, and only as far as a read needed.
            EXPECT_EQ(calls, lastRead - 1);
        }
}

// A look whose reads are all dropped teaches nothing and holds no later look up.
TEST(Lessons, DroppedReadsHoldNothingUp) {
    std::atomic<int> calls = 0;
    Teaching teaching({}, keepingAll(calls), 2);
    for (int n = 0; n < 3; ++n) {
        teaching.startLook(n);
        if (n < 2) teaching.lesson();
    }
    EXPECT_EQ(teaching.knowledge().get(), std::vector<int>{});
    EXPECT_EQ(calls, 1);
}
