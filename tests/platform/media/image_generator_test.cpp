/*
 * Checks which frame of a clip an ImageGenerator returns for a requested time, how large the
 * picture is and how requests fail. The tests make their clips in a temporary directory, open them
 * as an Asset and ask a generator built from two tolerances and a maximum size. The timing tests
 * use frames that carry their own number as a grey level, so the decoded picture alone tells which
 * frame came back.
 */
#include "platform/media/image_generator.h"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "platform/media/movie_writer.h"
#include "platform/system/failure.h"
#include "tests/platform/media/clips.h"
#include "tests/support/temp_dir.h"

using media::ImageGenerator;
using media_test::ffmpeg;
using testing_support::TempDir;

namespace {

// 3 s at 10 frames/s, a keyframe each second; frame n is grey level 16 + 7n
// in limited range, that is about 8.15 n in full range.
std::string numberedFrames(const TempDir& dir) {
    std::string path = dir / "numbered.mp4";
    ffmpeg({"-f", "lavfi", "-i", "color=black:size=64x48:rate=10:duration=3", "-vf", "geq=lum=16+7*N:cb=128:cr=128",
            "-c:v", "libx264", "-qp", "0", "-g", "10", "-bf", "2", "-pix_fmt", "yuv420p", path});
    return path;
}

int frameNumber(const cv::Mat& picture) {
    // Undoes the grey ramp: one frame is 7 limited-range steps, 7 * 255 / 219 = 8.15 full-range
    // ones, so a mean of 81.5 gives frame 10. Rounding absorbs errors of up to about four grey
    // levels.
    return static_cast<int>(std::lround(cv::mean(picture)[0] / (7 * 255.0 / 219)));
}

}  // namespace

TEST(ImageGenerator, ZeroToleranceGivesTheFrameOnScreen) {
    TempDir dir;
    media::Asset asset(numberedFrames(dir));
    ImageGenerator generator(asset, 0, 0, 640, 640);
    // In an order that decodes on, seeks forward past keyframes and seeks back.
    struct Case {
        // A time between two frames takes the earlier one, as 1.099 still shows frame 10, and a
        // time before the start takes frame 0.
        double time;
        int frame;
    } cases[] = {{0, 0},     {0.1, 1},   {0.35, 3}, {1.05, 10}, {1.099, 10}, {1.1, 11},
                 {2.95, 29}, {0.55, 5},  {0.5, 5},  {-1, 0},    {1.9, 19},    {2.0, 20}};
    // One generator serves all the cases, so what an earlier request left in the decoder must not
    // change a later answer.
    for (const Case& c : cases) {
        cv::Mat picture = generator.imageAt(c.time);
        EXPECT_EQ(picture.type(), CV_8UC3);
        EXPECT_EQ(frameNumber(picture), c.frame) << c.time;
    }
}

TEST(ImageGenerator, ToleranceGivesAFrameWithinIt) {
    TempDir dir;
    media::Asset asset(numberedFrames(dir));
    ImageGenerator generator(asset, 0.125, 0.125, 640, 640);
    // Frames are 0.1 s apart, so more than one answer can be right: at 0.25 both frame 2 and frame
    // 3 pass. The 1e-9 only covers rounding in the division.
    for (double t = 0; t < 3; t += 0.25) {
        int frame = frameNumber(generator.imageAt(t));
        EXPECT_LE(std::abs(frame / 10.0 - t), 0.125 + 1e-9) << t;
    }
    EXPECT_LE(std::abs(frameNumber(generator.imageAt(0.9)) - 9), 1);
}

TEST(ImageGenerator, NoPictureBeyondTheEndOrAtNoTime) {
    TempDir dir;
    media::Asset asset(numberedFrames(dir));
    ImageGenerator generator(asset, 0, 0, 640, 640);
    // The last frame starts at 2.9 and ends at 3.0, so the end itself already has no picture.
    EXPECT_THROW(generator.imageAt(3.0), Failure);
    EXPECT_THROW(generator.imageAt(1e300), Failure);
    EXPECT_THROW(generator.imageAt(INFINITY), Failure);
    EXPECT_THROW(generator.imageAt(NAN), Failure);
    // Failed requests must leave the generator usable.
    EXPECT_EQ(frameNumber(generator.imageAt(1.5)), 15);
}

TEST(ImageGenerator, FitsTheMaximumSizeUpright) {
    TempDir dir;
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=5:duration=1", "-c:v", "libx264", dir / "wide.mp4"});
    {
        // The matrix sends (x, y) to (360 - y, x), so the stored 640x360 picture shows as 360x640.
        media::MovieWriter writer(dir / "portrait.mov", 640, 360, {0, 1, -1, 0, 360, 0}, 2);
        writer.append(0);
        writer.append(0.5);
        writer.finish();
    }
    // The picture is scaled to fit both limits and is never enlarged: 1920x1080 within 4000x100 is
    // bound by its height, and 1920 * 100 / 1080 = 177.8 gives a width of 178. The portrait clip
    // stays 360x640 under a limit of 1280.
    struct Case {
        std::string file;
        int maxWidth, maxHeight;
        cv::Size size;
    } cases[] = {
        {"wide.mp4", 640, 640, {640, 360}},     {"wide.mp4", 1920, 1920, {1920, 1080}},
        {"wide.mp4", 4000, 100, {178, 100}},    {"portrait.mov", 640, 640, {360, 640}},
        {"portrait.mov", 320, 320, {180, 320}}, {"portrait.mov", 1280, 1280, {360, 640}},
    };
    for (const Case& c : cases) {
        media::Asset asset(dir / c.file);
        EXPECT_EQ(ImageGenerator(asset, 0, 0, c.maxWidth, c.maxHeight).imageAt(0.2).size(), c.size)
            << c.file << " " << c.maxWidth;
    }
}

TEST(ImageGenerator, UnreadableFileFailsEachRequest) {
    TempDir dir;
    testing_support::writeFile(dir / "notes.mov", "not a movie");
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", dir / "voice.m4a"});
    struct Case {
        std::string file, message;
    } cases[] = {{"notes.mov", "Invalid data found when processing input"}, {"voice.m4a", "Stream not found"}};
    for (const Case& c : cases) {
        media::Asset asset(dir / c.file);
        // Construction stands outside the try block: a bad file must not fail before a picture is
        // requested, and the second attempt must give the same message as the first.
        ImageGenerator generator(asset, 0.25, 0.25, 1920, 1920);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                generator.imageAt(0);
                ADD_FAILURE() << c.file;
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.what(), c.message);
            }
        }
    }
}
