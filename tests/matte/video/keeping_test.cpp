// The kept-subject matte through the tool built with the colour-field engine,
// where each saturated colour is one subject.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tests/matte/video/movies.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

using namespace matte_test;
using testing_support::Outcome;
using testing_support::readFile;
using testing_support::run;
using testing_support::TempDir;
using testing_support::tool;

namespace {

// A red box that moves right by 4 pixels a frame, and a still blue one.
std::string movingRedStillBlue() {
    return "color=gray:s=320x240:r=10:d=2[base];color=red:s=60x40:r=10[red];"
           "[base][red]overlay=x='20+40*t':y=40:shortest=1," +
           box("blue", {200, 160, 60, 40});
}

cv::Rect redAt(double seconds) { return {20 + static_cast<int>(std::lround(40 * seconds)), 40, 60, 40}; }
const cv::Rect blue(200, 160, 60, 40);

std::string point(const cv::Rect& r, int width = 320, int height = 240) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f,%.4f", (r.x + r.width / 2.0) / width, (r.y + r.height / 2.0) / height);
    return text;
}

Outcome keep(const std::string& input, const std::string& output, const std::string& argument) {
    return run(tool("vantry-matte-scripted"), {"video", input, output, argument});
}

cv::Rect inner(const cv::Rect& r) { return {r.x + 6, r.y + 6, r.width - 12, r.height - 12}; }
bool white(const cv::Mat& frame, const cv::Rect& r) { return meanOf(frame, inner(r)) > 220; }
bool black(const cv::Mat& frame, const cv::Rect& r) { return meanOf(frame, r) < 25; }

std::vector<double> tenths(int from, int to, double scale) {
    std::vector<double> fractions;
    for (int i = from; i < to; ++i) fractions.push_back(std::round(i / 10.0 / scale * 1000) / 1000);
    return fractions;
}

void expectProgress(const std::string& out, std::vector<double> expected) {
    expected.push_back(1);
    const std::vector<double> printed = progressOf(out);
    ASSERT_EQ(printed.size(), expected.size()) << out;
    for (size_t i = 0; i < printed.size(); ++i) EXPECT_NEAR(printed[i], expected[i], 1e-9) << i;
}

}  // namespace

// Chosen at 1 s, the red box is followed back to the start and on to the end;
// the three passes share one progress scale of 3 s (1 s twice, then 1 s).
TEST(KeptSubjectMatte, FollowsThePointedSubjectBothWays) {
    TempDir dir;
    clip(dir / "in.mp4", movingRedStillBlue());
    Outcome outcome = keep(dir / "in.mp4", dir / "out.mov", "keep=1:" + point(redAt(1)));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(testing_support::lines(outcome.out).back(), "done " + dir / "out.mov");

    std::vector<double> expected = tenths(0, 30, 3);
    expectProgress(outcome.out, expected);

    const MovieFacts movie = facts(dir / "out.mov");
    EXPECT_EQ(movie.codec, "h264");
    EXPECT_EQ(movie.width, 320);
    ASSERT_EQ(movie.times.size(), 20u);
    for (size_t i = 0; i < movie.times.size(); ++i) EXPECT_NEAR(movie.times[i], i / 10.0, 0.002);
    const std::vector<cv::Mat> frames = greyFrames(dir / "out.mov");
    ASSERT_EQ(frames.size(), 20u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(white(frames[i], redAt(i / 10.0))) << i;
        EXPECT_TRUE(black(frames[i], blue)) << i;
    }
}

TEST(KeptSubjectMatte, KeyTimeZeroAndNegativeStartAtTheFirstFrame) {
    TempDir dir;
    clip(dir / "in.mp4", movingRedStillBlue());

    Outcome zero = keep(dir / "in.mp4", dir / "zero.mov", "keep=0:" + point(blue) + ";" + point(redAt(0)));
    ASSERT_EQ(zero.status, 0) << zero.err;
    expectProgress(zero.out, tenths(0, 20, 2));
    const std::vector<cv::Mat> frames = greyFrames(dir / "zero.mov");
    ASSERT_EQ(frames.size(), 20u);
    EXPECT_NEAR(facts(dir / "zero.mov").times.front(), 0, 1e-9);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(white(frames[i], redAt(i / 10.0))) << i;
        EXPECT_TRUE(white(frames[i], blue)) << i;
    }

    // At -1 s the scale is 1 s long and starts a second late: the fractions of
    // the first second are negative and print as 0 (the very first one, at -1,
    // is no rise from where the scale starts).
    Outcome negative = keep(dir / "in.mp4", dir / "negative.mov", "keep=-1:" + point(redAt(0)));
    ASSERT_EQ(negative.status, 0) << negative.err;
    std::vector<double> expected(9, 0.0);
    for (double f : tenths(0, 10, 1)) expected.push_back(f);
    expectProgress(negative.out, expected);
    EXPECT_EQ(greyFrames(dir / "negative.mov").size(), 20u);
}

// No subject at the key frame is a failure that leaves the previous output
// and nothing else behind.
TEST(KeptSubjectMatte, NoSubjectAtTheSpotKeepsThePreviousOutput) {
    TempDir dir;
    clip(dir / "in.mp4", movingRedStillBlue());
    testing_support::writeFile(dir / "out.mov", "previous");
    const std::string cases[] = {
        "keep=2.05:" + point(redAt(1.9)),  // after the last frame, before the end of the range
        "keep=0.5:0.9,0.05;0.05,0.95",     // far from both boxes
        "keep=1e300:0.5,0.5",
        "keep=inf:0.5,0.5",
    };
    for (const std::string& argument : cases) {
        Outcome outcome = keep(dir / "in.mp4", dir / "out.mov", argument);
        EXPECT_EQ(outcome.status, 1) << argument;
        EXPECT_EQ(outcome.err, "no subject at the chosen spot\n") << argument;
        EXPECT_EQ(outcome.out, "") << argument;
        EXPECT_EQ(readFile(dir / "out.mov"), "previous") << argument;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// The kept red box leaves; while nothing overlaps where it was, frames are
// black (an empty frame, then only the blue box elsewhere); then a larger
// green box covers that place, mostly outside it, and is taken up.
TEST(KeptSubjectMatte, TakesUpWhatComesBackWhereTheSubjectLeft) {
    TempDir dir;
    const cv::Rect red(40, 40, 60, 40), green(40, 40, 240, 160);
    clip(dir / "in.mp4", scene({box("red", red, "lt(t,0.5)"), box("blue", blue, "between(t,0.7,1)"),
                                box("lime", green, "gte(t,1)")}));
    Outcome outcome = keep(dir / "in.mp4", dir / "out.mov", "keep=0:" + point(red));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<cv::Mat> frames = greyFrames(dir / "out.mov");
    ASSERT_EQ(frames.size(), 20u);
    const cv::Rect whole(0, 0, 320, 240);
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i < 5) EXPECT_TRUE(white(frames[i], red) && black(frames[i], cv::Rect(120, 100, 200, 140))) << i;
        else if (i < 10) EXPECT_TRUE(black(frames[i], whole)) << i;
        else EXPECT_TRUE(white(frames[i], green)) << i;
    }
}

// Points are read on the upright frame; the matte is stored as the source is
// and keeps its display matrix.
TEST(KeptSubjectMatte, RotatedSourceIsAnalysedUpright) {
    TempDir dir;
    const cv::Rect red(20, 20, 60, 40), blueLow(20, 180, 60, 40);
    clip(dir / "flat.mov", scene({box("red", red), box("blue", blueLow)}));
    ffmpeg({"-i", dir / "flat.mov", "-c", "copy", "-metadata:s:v:0", "rotate=90", dir / "in.mov"});
    // FFmpeg shows a rotation of 90 turned a quarter anticlockwise: the stored
    // top-left corner lands at the bottom left of the 240x320 upright frame.
    const cv::Rect redUpright(red.y, 320 - red.x - red.width, red.height, red.width);
    Outcome outcome = keep(dir / "in.mov", dir / "out.mov", "keep=0.5:" + point(redUpright, 240, 320));
    ASSERT_EQ(outcome.status, 0) << outcome.err;

    const MovieFacts movie = facts(dir / "out.mov");
    EXPECT_EQ(movie.rotation, facts(dir / "in.mov").rotation);
    EXPECT_EQ(movie.width, 320);
    EXPECT_EQ(movie.height, 240);
    const std::vector<cv::Mat> frames = greyFrames(dir / "out.mov");
    ASSERT_EQ(frames.size(), 20u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(white(frames[i], red)) << i;
        EXPECT_TRUE(black(frames[i], blueLow)) << i;
    }
}
