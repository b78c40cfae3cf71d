/*
 * Pins down when a frame is due for a look, when a look is worth reading and when progress is
 * printed. The first tests put tables of times and changes straight to the rules. The later ones
 * step a Looks through frames an eighth of a second apart, because it carries the next look's
 * time, the last read and the last progress from one call to the next.
 */
#include "matte/screentext/looks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "matte/screentext/constants.h"

using namespace TextReader;

// A frame may come about a microsecond early: 0.1249995 is half a microsecond short of 0.125 and
// is due, 0.1249 is not. Times that are not finite are not due.
TEST(Cadence, FramesAreDueOnMultiplesOfAnEighthOfASecond) {
    const struct {
        double time, nextLook;
        bool due;
    } cases[] = {
        {0, 0, true},
        {0.1249995, 0.125, true},
        {0.1249, 0.125, false},
        {-0.0000011, 0, false},
        {-0.0000009, 0, true},
        {NAN, 0, false},
        {INFINITY, 0, false},
        {-INFINITY, 0, false},
        {5, 0.125, true},
    };
    for (const auto& c : cases) EXPECT_EQ(isDue(c.time, c.nextLook), c.due) << c.time << " " << c.nextLook;

    EXPECT_EQ(nextLookAfter(0), 0.125);
    EXPECT_EQ(nextLookAfter(0.125), 0.25);
    EXPECT_EQ(nextLookAfter(0.3), 0.375);
    EXPECT_EQ(nextLookAfter(1.0 / 30), 0.125);
    // Just under a look's time, the same look comes again.
    EXPECT_EQ(nextLookAfter(0.1249995), 0.125);
}

// A change equal to bigChange is not yet big; it must exceed it. The one-second wait also has
// about a microsecond of slack. With no change and no scroll, a later look is not read even after
// 1000 s.
TEST(ReadRules, FirstLookBigChangeScrollOrASecondOfSmallChange) {
    const struct {
        bool first;
        float change;
        bool scrolled;
        double since;
        bool read;
    } cases[] = {
        {true, 0, false, INFINITY, true},
        {false, 0.0031f, false, 0.125, true},
        {false, bigChange, false, 0.125, false},
        {false, 0, true, 0.125, true},
        {false, 0.0001f, false, 0.999999, true},
        {false, 0.0001f, false, 0.9999985, false},
        {false, 0.0001f, false, 30, true},
        {false, 0, false, 1000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(worthReading(c.first, c.change, c.scrolled, c.since), c.read)
            << c.first << " " << c.change << " " << c.scrolled << " " << c.since;
}

namespace {

cv::Mat screen() { return cv::Mat(180, 320, CV_8UC1, cv::Scalar(200)); }

// Darkens `count` grid cells, each one sampled pixel, starting at cell `from`.
void touchCells(cv::Mat& luma, int from, int count) {
    for (int c = from; c < from + count; ++c)
        luma.at<std::uint8_t>(c / gridW * 2, c % gridW * 2) = 20;
}

}  // namespace

TEST(Looks, SmallChangesAddUpAgainstTheLastFrameRead) {
    Looks looks;
    cv::Mat frame = screen();
    EXPECT_TRUE(lookAt(looks, frame, 0));
    EXPECT_EQ(looks.nextLook, 0.125);
    // 20 new cells per look: 20, 40 below the threshold, 60 above it.
    std::vector<bool> reads;
    for (int k = 1; k <= 4; ++k) {
        touchCells(frame, 20 * k, 20);
        reads.push_back(lookAt(looks, frame, 0.125 * k));
    }
    // The fourth look is not read because the count starts anew from the frame read at 0.375 s,
    // and only 20 cells differ from that one.
    EXPECT_EQ(reads, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(looks.lastRead, 0.375);
}

TEST(Looks, ABlinkingCursorIsReadOnceASecondAndAStillScreenNever) {
    Looks looks;
    cv::Mat on = screen(), off = screen();
    touchCells(on, 500, 2);
    std::vector<double> readTimes;
    // The cursor is off for two looks, then on for two. At 1 s it is off, as in the frame read at
    // 0, so the read waits for 1.25 s; at 2.25 s it is on, as at 1.25 s, so the next read is at
    // 2.5 s.
    for (int k = 0; k < 24; ++k) {
        double t = 0.125 * k;
        if (lookAt(looks, (k / 2) % 2 ? on : off, t)) readTimes.push_back(t);
    }
    // The cursor changes at 0.25 s; the reads follow a second apart at the
    // earliest, and only while the frame differs from the one last read.
    EXPECT_EQ(readTimes, (std::vector<double>{0, 1.25, 2.5}));

    Looks still;
    cv::Mat frame = screen();
    int reads = 0;
    for (int k = 0; k < 80; ++k) reads += lookAt(still, frame, 0.125 * k);
    EXPECT_EQ(reads, 1);
}

TEST(Progress, PrintedWhenItMovesOnByMoreThanAHundredth) {
    Looks looks;
    std::vector<double> printed;
    // Each look adds 0.125 / 80 = 0.0015625. Six looks make 0.009375, too little, and seven make
    // 0.0109375, so a value is printed at every seventh look.
    for (int k = 0; k <= 24; ++k)
        if (auto p = progressDue(looks, 0.125 * k, 80)) printed.push_back(*p);
    EXPECT_EQ(printed, (std::vector<double>{0, 0.0109375, 0.021875, 0.0328125}));

    // A duration that gives no usable fraction must still print one line, and not one per look.
    for (double duration : {0.0, -1.0, double(NAN)}) {
        Looks none;
        int lines = 0;
        for (int k = 0; k <= 24; ++k) lines += progressDue(none, 0.125 * k, duration).has_value();
        EXPECT_EQ(lines, 1) << duration;
    }
    // Frames after the end keep printing while they move on.
    Looks late;
    late.lastProgress = 1.0;
    EXPECT_DOUBLE_EQ(progressDue(late, 10.2, 10).value_or(0), 1.02);
}
