/*
 * Drives MatteWriter in process against real movies: a clip is made in a temporary folder, a
 * writer is opened on an input and an output path, and the test then pulls source frames with
 * frames() or pushes masks with append(). A new output replaces the old one only at finish(), so
 * tests that read it back through facts() and greyFrames() call that first. finish() also prints a
 * progress line, which is why stdout is captured around it. Failures to open are expected from the
 * constructor, as Failure.
 */
#include "matte/video/matte_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/system/failure.h"
#include "tests/matte/video/movies.h"
#include "tests/support/temp_dir.h"

using namespace matte_test;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// 320x240 grey, ten frames at 10 fps.
const std::string greyClip = "color=gray:s=320x240:r=10:d=1";

// Counts the entries directly in the folder; a default-made iterator marks the end of the walk.
size_t filesIn(const std::string& folder) {
    return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
}

// White covers a quarter of each side: 160x120 gives 40x30 white pixels, which become 80x60 on a
// 320x240 output. cv::Mat takes rows first, hence height before width.
cv::Mat whiteTopLeft(int width, int height) {
    cv::Mat mask(height, width, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(0, 0, width / 4, height / 4)).setTo(255);
    return mask;
}

}  // namespace

TEST(MatteWriter, DeliversFramesByRangeAndLimit) {
    TempDir dir;
    clip(dir / "in.mp4", greyClip);
    MatteWriter writer(dir / "in.mp4", dir / "out.mov");
    EXPECT_EQ(writer.width(), 320);
    EXPECT_EQ(writer.height(), 240);
    EXPECT_EQ(writer.turn(), 1);
    EXPECT_NEAR(writer.duration(), 1.0, 1e-6);

    // One writer serves all these calls, so each frames() call has to start over; the first full
    // read would otherwise leave nothing for the later ones.
    const auto timesOf = [&](std::optional<media::TimeRange> range, long limit) {
        std::vector<double> times;
        writer.frames(
            [&](const cv::Mat& frame, double time) {
                EXPECT_EQ(frame.type(), CV_8UC4);
                EXPECT_EQ(frame.size(), cv::Size(320, 240));
                times.push_back(time);
            },
            range, limit);
        return times;
    };
    EXPECT_EQ(timesOf(std::nullopt, LONG_MAX).size(), 10u);
    EXPECT_TRUE(timesOf(std::nullopt, 0).empty());
    EXPECT_EQ(timesOf(std::nullopt, 1), std::vector<double>{0});
    // The end of the range is exclusive: the frames at 0.5, 0.6 and 0.7 come through and the one
    // at 0.8 does not.
    const std::vector<double> middle = timesOf(media::TimeRange{0.5, 0.8}, LONG_MAX);
    ASSERT_EQ(middle.size(), 3u);
    EXPECT_NEAR(middle.front(), 0.5, 1e-9);
    EXPECT_NEAR(middle.back(), 0.7, 1e-9);
    EXPECT_EQ(timesOf(media::TimeRange{0.3, 2}, 1).size(), 1u);
}

TEST(MatteWriter, WritesOneFramePerLaterTimeAndBlackWithoutMask) {
    TempDir dir;
    clip(dir / "in.mp4", greyClip);
    MatteWriter writer(dir / "in.mp4", dir / "out.mov");
    const cv::Mat mask = whiteTopLeft(160, 120);  // any size: scaled to the output
    writer.append(mask, 0.1);
    writer.append(cv::Mat(), 0.1);  // same time: dropped
    writer.append(cv::Mat(), 0.3);
    writer.append(mask, 0.2);  // earlier: dropped
    writer.append(mask, 0.4);
    // Capturing starts after the appends, so only what finish() prints is compared.
    testing::internal::CaptureStdout();
    writer.finish();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "progress 1.000\n");

    const MovieFacts movie = facts(dir / "out.mov");
    EXPECT_EQ(movie.codec, "h264");
    EXPECT_EQ(movie.width, 320);
    EXPECT_EQ(movie.height, 240);
    ASSERT_EQ(movie.times.size(), 3u);
    EXPECT_NEAR(movie.times[0], 0.1, 0.002);
    EXPECT_NEAR(movie.times[1], 0.3, 0.002);
    EXPECT_NEAR(movie.times[2], 0.4, 0.002);
    const std::vector<cv::Mat> frames = greyFrames(dir / "out.mov");
    ASSERT_EQ(frames.size(), 3u);
    // The white area is 80x60, so both rectangles stay clear of its edge, where scaling and lossy
    // coding blur the levels.
    const cv::Rect topLeft(8, 8, 60, 40), elsewhere(120, 100, 180, 120);
    EXPECT_GT(meanOf(frames[0], topLeft), 235);
    EXPECT_LT(meanOf(frames[0], elsewhere), 20);
    EXPECT_LT(meanOf(frames[1], cv::Rect(0, 0, 320, 240)), 20);
    EXPECT_GT(meanOf(frames[2], topLeft), 235);
}

// Masks are made on upright frames; the matte is stored as the source is, and
// shows upright through the same display matrix.
TEST(MatteWriter, TurnsMasksBackToTheStoredOrientation) {
    TempDir dir;
    clip(dir / "flat.mov", greyClip);
    ffmpeg({"-i", dir / "flat.mov", "-c", "copy", "-metadata:s:v:0", "rotate=90", dir / "in.mov"});
    MatteWriter writer(dir / "in.mov", dir / "out.mov");
    ASSERT_EQ(writer.turn(), 8);
    EXPECT_EQ(writer.width(), 320);
    EXPECT_EQ(writer.height(), 240);
    // The stored top-left corner shows at the bottom left once turned upright
    // (FFmpeg's own reading of a rotation of 90).
    cv::Mat upright(320, 240, CV_8UC1, cv::Scalar(0));
    // The upright frame is 240 wide and 320 high, so this takes a quarter of each side, 60x80.
    // Turned back it is 80x60 at the stored top left.
    upright(cv::Rect(0, 240, 60, 80)).setTo(255);
    writer.append(upright, 0);
    testing::internal::CaptureStdout();
    writer.finish();
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(facts(dir / "out.mov").rotation, facts(dir / "in.mov").rotation);
    const std::vector<cv::Mat> frames = greyFrames(dir / "out.mov");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_GT(meanOf(frames[0], cv::Rect(8, 8, 60, 40)), 235);
    EXPECT_LT(meanOf(frames[0], cv::Rect(100, 0, 220, 240)), 20);
    EXPECT_LT(meanOf(frames[0], cv::Rect(0, 80, 320, 160)), 20);
}

// A run that does not finish leaves the previous output as it was and no
// trace of its own.
TEST(MatteWriter, ReplacesTheOutputOnlyWhenFinished) {
    TempDir dir;
    clip(dir / "in.mp4", greyClip);
    writeFile(dir / "out.mov", "previous");
    {
        // The block ends the writer's life without finish(), so the checks after it see what its
        // destructor leaves.
        MatteWriter writer(dir / "in.mp4", dir / "out.mov");
        writer.append(cv::Mat(), 0);
        EXPECT_EQ(readFile(dir / "out.mov"), "previous");
    }
    EXPECT_EQ(readFile(dir / "out.mov"), "previous");
    EXPECT_EQ(filesIn(dir.path()), 2u);

    MatteWriter writer(dir / "in.mp4", dir / "out.mov");
    writer.append(cv::Mat(), 0);
    testing::internal::CaptureStdout();
    writer.finish();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(facts(dir / "out.mov").times.size(), 1u);
    // This writer is still alive, so finish() itself has to leave just in.mp4 and out.mov.
    EXPECT_EQ(filesIn(dir.path()), 2u);
}

TEST(MatteWriter, FailsOnInputsWithoutVideoAndUnwritableOutputs) {
    TempDir dir;
    ffmpeg({"-f", "lavfi", "-i", "sine=d=1", dir / "sound.m4a"});
    clip(dir / "in.mp4", greyClip);
    writeFile(dir / "file", "x");
    // A code of -1 means that only the message is compared, not the domain and code.
    const struct {
        std::string input, output, message;
        int code;
    } cases[] = {
        {dir / "sound.m4a", dir / "out.mov", "no video in the file", 1},
        {dir / "missing.mp4", dir / "out.mov", "No such file or directory", -1},
        {dir / "in.mp4", dir / "file/out.mov", "Not a directory", -1},
    };
    for (const auto& c : cases) {
        try {
            MatteWriter writer(c.input, c.output);
            ADD_FAILURE() << c.input << " " << c.output;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.what(), c.message);
            if (c.code > 0) {
                EXPECT_EQ(failure.domain(), "matte");
                EXPECT_EQ(failure.code(), c.code);
            }
        }
    }
}

TEST(MatteWriter, EndsTheFramesOfATruncatedFileQuietly) {
    TempDir dir;
    // Matroska can be read from the front without an index at the end, so half of the bytes still
    // open. Forty frames are written and the bounds are wide, because frame sizes differ.
    clip(dir / "in.mkv", "testsrc2=s=320x240:r=10:d=4");
    std::string bytes = readFile(dir / "in.mkv");
    writeFile(dir / "cut.mkv", bytes.substr(0, bytes.size() / 2));
    MatteWriter writer(dir / "cut.mkv", dir / "out.mov");
    size_t count = 0;
    writer.frames([&](const cv::Mat&, double) { ++count; });
    EXPECT_GT(count, 5u);
    EXPECT_LT(count, 40u);
}
