// The shipped vantry-matte on real footage and on inputs it must refuse.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/matte/video/movies.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

using namespace matte_test;
using testing_support::Outcome;
using testing_support::readFile;
using testing_support::run;
using testing_support::TempDir;
using testing_support::testdata;
using testing_support::tool;
using testing_support::writeFile;

namespace {

Outcome matte(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"video"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run(tool("vantry-matte"), all);
}

// The first seconds of OpenCV's sample of people walking across a yard, 768x576
// at 10 fps.
std::string peopleWalking(const TempDir& dir, const std::string& seconds) {
    ffmpeg({"-i", testdata("vtest.avi"), "-t", seconds, "-c", "copy", dir / "walking.avi"});
    return dir / "walking.avi";
}

}  // namespace

TEST(RealVideoMatte, PeopleWalking) {
    TempDir dir;
    Outcome outcome = matte({peopleWalking(dir, "3"), dir / "matte.mov"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(testing_support::lines(outcome.out).back(), "done " + dir / "matte.mov");

    const MovieFacts movie = facts(dir / "matte.mov");
    EXPECT_EQ(movie.codec, "h264");
    EXPECT_EQ(movie.width, 768);
    EXPECT_EQ(movie.height, 576);
    EXPECT_EQ(movie.rotation, "");
    ASSERT_EQ(movie.times.size(), 30u);
    for (size_t i = 0; i < movie.times.size(); ++i) EXPECT_NEAR(movie.times[i], i / 10.0, 0.002);

    const std::vector<cv::Mat> frames = greyFrames(dir / "matte.mov");
    ASSERT_EQ(frames.size(), 30u);
    // The woman walking on the right of the first frame is matted; the lawn
    // in the lower left never is.
    EXPECT_GT(meanOf(frames[0], {645, 240, 40, 80}), 60);
    for (const cv::Mat& frame : frames) EXPECT_LT(meanOf(frame, {0, 350, 400, 226}), 10);
}

// A point on one walker among several keeps that walker alone, before the key
// frame and after it.
TEST(RealVideoMatte, APointOnAWalkerKeepsHimAlone) {
    TempDir dir;
    ffmpeg({"-ss", "4.7", "-i", testdata("vtest.avi"), "-t", "0.6", "-c:v", "libx264", "-preset", "ultrafast", "-crf",
            "18", dir / "walkers.mp4"});
    // At 0.3 s: the man walking on the right of the yard.
    Outcome outcome = matte({dir / "walkers.mp4", dir / "matte.mov", "keep=0.3:0.901,0.521"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<cv::Mat> frames = greyFrames(dir / "matte.mov");
    ASSERT_EQ(frames.size(), 6u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_LT(meanOf(frames[i], {500, 200, 100, 130}), 20) << "the couple in the middle, frame " << i;
        EXPECT_LT(meanOf(frames[i], {0, 350, 400, 226}), 10) << "the lawn, frame " << i;
    }
    EXPECT_GT(meanOf(frames[3], {680, 270, 30, 90}), 60);
}

// A file cut short gives the matte of the part that can be read.
TEST(RealVideoMatte, TruncatedFile) {
    TempDir dir;
    const std::string whole = readFile(peopleWalking(dir, "4"));
    writeFile(dir / "cut.avi", whole.substr(0, whole.size() / 2));
    Outcome outcome = matte({dir / "cut.avi", dir / "matte.mov", "fast"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const size_t frames = facts(dir / "matte.mov").times.size();
    EXPECT_GT(frames, 10u);
    EXPECT_LT(frames, 35u);
}

// Refused inputs leave an earlier matte where it was, and no other file.
TEST(RealVideoMatte, RefusedInputsKeepThePreviousMatte) {
    TempDir dir;
    ffmpeg({"-f", "lavfi", "-i", "sine=d=1", dir / "sound.m4a"});
    writeFile(dir / "matte.mov", "previous");
    writeFile(dir / "file", "x");
    clip(dir / "in.mp4", "color=gray:s=64x48:r=10:d=1");
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{dir / "sound.m4a", dir / "matte.mov"}, "no video in the file\n"},
        {{dir / "missing.mov", dir / "matte.mov"}, "No such file or directory\n"},
        {{dir / "in.mp4", dir / "file/matte.mov"}, "Not a directory\n"},
        {{dir / "sound.m4a", dir / "matte.mov", "keep=0:0.5,0.5"}, "no video in the file\n"},
    };
    for (const auto& c : cases) {
        Outcome outcome = matte(c.arguments);
        EXPECT_EQ(outcome.status, 1) << c.err;
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.out, "") << c.err;
        EXPECT_EQ(readFile(dir / "matte.mov"), "previous") << c.err;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}
