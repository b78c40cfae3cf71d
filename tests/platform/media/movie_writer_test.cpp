#include "platform/media/movie_writer.h"

#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/media/asset.h"
#include "platform/media/image_generator.h"
#include "platform/system/failure.h"
#include "tests/platform/media/clips.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

using media_test::ffprobe;
using testing_support::lines;
using testing_support::TempDir;

namespace {

std::vector<double> numbers(const std::string& text) {
    std::vector<double> values;
    for (const std::string& line : lines(text))
        if (!line.empty()) values.push_back(std::strtod(line.c_str(), nullptr));
    return values;
}

std::string bytesOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A matte's movie as the video modes write it: a soft figure with a ragged
// outline standing on the bottom edge, on a heap whose fresh blocks hold the
// byte `fill` (glibc's perturb setting; frame-sized blocks come from the heap,
// as in the video modes).
std::string matteMovieOnHeapFilledWith(const std::string& path, int fill) {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_PERTURB, fill ^ 0xff);
    {
        media::MovieWriter writer(path, 960, 540, {}, 30);
        cv::RNG random(5);
        for (int i = 0; i < 30; ++i) {
            std::vector<cv::Point> outline;
            for (int k = 0; k < 60; ++k) {
                const double angle = k * CV_2PI / 60, reach = 1 + 0.15 * random.uniform(-1.0, 1.0);
                outline.emplace_back(250 + 100 * reach * std::cos(angle), 420 + 220 * reach * std::sin(angle));
            }
            cv::Mat mask(540, 960, CV_8UC1, cv::Scalar(0));
            cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255));
            cv::GaussianBlur(mask, mask, {15, 15}, 0);
            cv::cvtColor(mask, writer.canvas(), cv::COLOR_GRAY2BGRA);
            writer.append(i / 30.0);
        }
        writer.finish();
    }
    mallopt(M_PERTURB, 0);
    return bytesOf(path);
}

}  // namespace

// The same frames give the same file, whatever the memory the encoder is
// handed happens to hold (which varies with thread timing in a real run). The
// encoder's fault this guards against shows only on processors with AVX-512.
TEST(MovieWriter, SameFramesGiveTheSameFileWhateverTheHeapHolds) {
    TempDir dir;
    const std::string first = matteMovieOnHeapFilledWith(dir / "first.mov", 0x00);
    ASSERT_FALSE(first.empty());
    for (int fill : {0x01, 0xee, 0xfe})
        EXPECT_TRUE(matteMovieOnHeapFilledWith(dir / "again.mov", fill) == first) << "heap filled with " << fill;
}

TEST(MovieWriter, WritesH264QuickTimeWithTheFrameTimes) {
    TempDir dir;
    std::string path = dir / "matte.mov";
    media::MovieWriter writer(path, 640, 360, {}, 30);
    ASSERT_EQ(writer.canvas().type(), CV_8UC4);
    ASSERT_EQ(writer.canvas().size(), cv::Size(640, 360));
    // Uneven times as a variable-rate source gives them.
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) times.push_back(i < 20 ? i / 30.0 : 20 / 30.0 + (i - 20) * 0.1);
    for (double t : times) {
        writer.canvas().setTo(cv::Scalar(t * 200, t * 200, t * 200, 255));
        EXPECT_TRUE(writer.append(t));
    }
    EXPECT_FALSE(writer.append(times.back()));  // the same time again
    EXPECT_FALSE(writer.append(0.5));           // backwards
    EXPECT_FALSE(writer.append(NAN));
    writer.finish();

    EXPECT_EQ(ffprobe({"-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", path}),
              "mov,mp4,m4a,3gp,3g2,mj2\n");
    EXPECT_EQ(ffprobe({"-select_streams", "v", "-show_entries", "stream=codec_name,codec_tag_string,width,height,nb_frames",
                       "-of", "default=nw=1:nk=1", path}),
              "h264\navc1\n640\n360\n30\n");
    std::vector<double> read =
        numbers(ffprobe({"-select_streams", "v", "-show_entries", "frame=pts_time", "-of", "default=nw=1:nk=1", path}));
    ASSERT_EQ(read.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(read[i], times[i], 1e-5) << i;
    // The last frame lasts as long as the one before it.
    EXPECT_NEAR(media::Asset(path).duration(), times.back() + 0.1, 1e-3);
}

TEST(MovieWriter, AverageBitRateIsFourMegabits) {
    TempDir dir;
    std::string path = dir / "noise.mov";
    media::MovieWriter writer(path, 640, 360, {}, 30);
    cv::RNG random(7);
    for (int i = 0; i < 60; ++i) {
        random.fill(writer.canvas(), cv::RNG::UNIFORM, 0, 256);
        writer.append(i / 30.0);
    }
    writer.finish();
    double rate = numbers(ffprobe({"-select_streams", "v", "-show_entries", "stream=bit_rate", "-of", "default=nw=1:nk=1", path}))
                      .at(0);
    // Noise would take tens of megabits at default quality; over two seconds
    // the average is only roughly met.
    EXPECT_GT(rate, 2.5e6);
    EXPECT_LT(rate, 8e6);
}

// The transform travels as the track's display matrix. FFmpeg's own reading
// of it is the reference: ffprobe's rotation and the frame its command line
// turns upright must agree with our asset and image generator.
TEST(MovieWriter, TransformBecomesTheDisplayMatrix) {
    struct Case {
        media::Transform transform;
        const char* rotation;  // as ffprobe names it: counter-clockwise degrees
        cv::Point redCorner;   // of the upright 64x96 or 96x64 picture, in 32x32 cells
    } cases[] = {
        {{1, 0, 0, 1, 0, 0}, "", {0, 0}},
        {{0, 1, -1, 0, 64, 0}, "-90", {1, 0}},
        {{-1, 0, 0, -1, 96, 64}, "-180", {2, 1}},
        {{0, -1, 1, 0, 0, 96}, "90", {0, 2}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir / "turned.mov";
        media::MovieWriter writer(path, 96, 64, c.transform, 10);
        // Stored picture: blue, with a red top-left cell.
        writer.canvas().setTo(cv::Scalar(255, 0, 0, 255));
        writer.canvas()(cv::Rect(0, 0, 32, 32)).setTo(cv::Scalar(0, 0, 255, 255));
        for (int i = 0; i < 5; ++i) writer.append(i / 10.0);
        writer.finish();

        media::Asset asset(path);
        EXPECT_EQ(asset.videoTrack()->transform, c.transform) << c.rotation;
        EXPECT_EQ(asset.videoTrack()->width, 96);
        std::string rotation = ffprobe({"-select_streams", "v", "-show_entries", "stream_side_data=rotation", "-of",
                                        "default=nw=1:nk=1", path});
        EXPECT_EQ(rotation, c.rotation[0] ? c.rotation + std::string("\n") : "") << c.rotation;

        media_test::ffmpeg({"-i", path, "-frames:v", "1", dir / "upright.png"});
        cv::Mat theirs = cv::imread(dir / "upright.png", cv::IMREAD_COLOR);
        cv::Mat ours = media::ImageGenerator(asset, 0, 0, 1000, 1000).imageAt(0);
        ASSERT_EQ(ours.size(), theirs.size()) << c.rotation;
        cv::Scalar red = media_test::meanOf(ours, c.redCorner.x * 32 + 4, c.redCorner.y * 32 + 4, 24, 24);
        EXPECT_GT(red[2], 200) << c.rotation;
        EXPECT_LT(red[0], 60) << c.rotation;
        EXPECT_LT(cv::norm(ours, theirs, cv::NORM_L1) / ours.total(), 15) << c.rotation;
    }
}

TEST(MovieWriter, FailuresCarryTheSystemsText) {
    TempDir dir;
    testing_support::writeFile(dir / "plain", "x");
    try {
        media::MovieWriter writer(dir / "plain/out.mov", 64, 64, {}, 30);
        ADD_FAILURE() << "made a movie under a file";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "Not a directory");
    }
    // A device that takes no bytes: the failure comes by the end at the latest.
    try {
        media::MovieWriter writer("/dev/full", 64, 64, {}, 30);
        for (int i = 0; i < 30; ++i) writer.append(i / 30.0);
        writer.finish();
        ADD_FAILURE() << "finished a movie on a full device";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "No space left on device");
    }
}

TEST(MovieWriter, AbandonedMovieIsLeftAsItIs) {
    TempDir dir;
    {
        media::MovieWriter writer(dir / "left.mov", 64, 64, {}, 30);
        for (int i = 0; i < 10; ++i) writer.append(i / 30.0);
    }
    EXPECT_THROW(media::Asset(dir / "left.mov").videoTrack(), Failure);
}
