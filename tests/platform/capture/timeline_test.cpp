/*
 * Feeds lists of frame times and pause flags to a Timeline and compares where it places each
 * frame. Times count from the first frame that is not paused, and the time spent paused is taken
 * out of all later ones.
 */
#include "platform/capture/timeline.h"

#include <gtest/gtest.h>

namespace {

struct Frame {
    int64_t time;
    bool paused;
    // Empty when the frame must be dropped.
    std::optional<int64_t> placed;
};

// One timeline takes the whole list in order, because a place depends on the frames before it.
void expectPlacements(const char* name, const std::vector<Frame>& frames) {
    capture::Timeline timeline;
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(timeline.place(frames[i].time, frames[i].paused), frames[i].placed) << name << ", frame " << i;
}

TEST(Timeline, StartsAtZeroAndClosesOverPauses) {
    const std::optional<int64_t> dropped;
    expectPlacements("plain", {{1000, false, 0}, {1033, false, 33}, {1067, false, 67}});
    // The resuming frame takes the place of the first paused one: 40 lands on 20, so 20 is taken
    // off from then on.
    expectPlacements("one pause", {{0, false, 0},
                                   {10, false, 10},
                                   {20, true, dropped},
                                   {30, true, dropped},
                                   {40, false, 20},
                                   {50, false, 30}});
    // The first pause takes off 10 and the second 20 more, so 50 lands on 20.
    expectPlacements("two pauses add up", {{0, false, 0},
                                           {10, true, dropped},
                                           {20, false, 10},
                                           {30, true, dropped},
                                           {40, true, dropped},
                                           {50, false, 20},
                                           {60, false, 30}});
    expectPlacements("paused before the first frame", {{500, true, dropped}, {510, false, 0}, {520, false, 10}});
    expectPlacements("pause and resume between frames", {{0, false, 0}, {10, false, 10}, {20, false, 20}});
}

}  // namespace
