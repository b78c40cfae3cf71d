/*
 * Encodes short clips with ffmpeg, reads them back through FrameReader and compares times, pixels
 * and the final status with what each clip must hold. A reader is driven by next(), which moves to
 * a frame and gives its time; pixels() then shows that frame's picture and takePixels() hands it
 * over. When next() gives nothing, status() tells whether the reader completed, failed or was
 * cancelled. Several tests step two readers over one asset, or read it twice, and require
 * identical bytes.
 */
#include "platform/media/frame_reader.h"

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "platform/system/failure.h"
#include "tests/platform/media/clips.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

using media::FrameReader;
using media::PixelFormat;
using media::ReadStatus;
using media_test::ffmpeg;
using testing_support::TempDir;

namespace {

// 2 s at 25 frames/s with B-frames and a single keyframe, so that every
// range start needs decoding from the very first frame.
std::string longGop(const TempDir& dir) {
    std::string path = dir / "clip.mp4";
    // The clip has 50 frames, fewer than the 100 allowed between keyframes. Frame n stands at n /
    // 25 s, so the last is at 1.96.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-c:v", "libx264", "-g", "100",
            "-bf", "2", path});
    return path;
}

// Reads until next() gives nothing, which happens after a failure as well as at the end, so
// callers that care must look at status().
std::vector<double> timesOf(FrameReader& reader) {
    std::vector<double> times;
    while (std::optional<double> time = reader.next()) times.push_back(*time);
    return times;
}

}  // namespace

TEST(FrameReader, DeliversEveryFrameInOrder) {
    TempDir dir;
    media::Asset asset(longGop(dir));
    FrameReader reader(asset, PixelFormat::bgra);
    int count = 0;
    while (std::optional<double> time = reader.next()) {
        // B-frames are stored in another order than they are shown, so steadily rising times prove
        // that the reader puts them back in order.
        EXPECT_NEAR(*time, count / 25.0, 1e-9);
        EXPECT_EQ(reader.pixels().bgra.type(), CV_8UC4);
        EXPECT_EQ(reader.pixels().bgra.size(), cv::Size(320, 180));
        ++count;
    }
    EXPECT_EQ(count, 50);
    EXPECT_EQ(reader.status(), ReadStatus::completed);
    EXPECT_EQ(reader.error(), "");
    // Asking again after the end is allowed and gives nothing, and the last picture is no longer
    // on offer.
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.pixels().bgra.empty());
}

TEST(FrameReader, FramesPassedOverLeaveTheOthersAsReadThrough) {
    TempDir dir;
    media::Asset asset(longGop(dir));
    FrameReader through(asset, PixelFormat::nv12), skipping(asset, PixelFormat::nv12);
    for (int n = 0; through.next() && skipping.next(); ++n) {
        if (n % 3 != 2) continue;
        const media::Pixels& all = through.pixels();
        const media::Pixels& some = skipping.pixels();
        EXPECT_EQ(cv::norm(all.luma, some.luma, cv::NORM_INF), 0) << n;
        EXPECT_EQ(cv::norm(all.chroma, some.chroma, cv::NORM_INF), 0) << n;
    }
}

// A reader that looks at a frame only once a time has passed since its last
// look, and lets the decoder pass over the frames before that time, looks at
// the same frames with the same pixels as one that decodes them all, whether
// FFmpeg decodes on several threads or on one.
TEST(FrameReader, PassingOverUnwantedFramesKeepsTheWantedOnesAsTheyAre) {
    TempDir dir;
    media::Asset asset(longGop(dir));
    struct Looked {
        double time;
        cv::Mat luma;
    };
    // Reads the clip once and returns the frames looked at, while given counts every frame that
    // next() delivered, looked at or not.
    const auto look = [&](int threads, bool passOver, int& given) {
        FrameReader reader(asset, PixelFormat::luma, std::nullopt, threads);
        double next = 0;
        // The test holds next by reference, so the limit moves forward with each look.
        if (passOver) reader.passOver([&next](double t) { return t < next; });
        std::vector<Looked> looked;
        given = 0;
        while (std::optional<double> time = reader.next()) {
            ++given;
            // Frames before the limit may still be delivered, with or without passOver, so the
            // loop has to check for itself.
            if (*time < next) continue;
            // Cloned to keep the picture independent of the reader once it moves on.
            looked.push_back({*time, reader.pixels().luma.clone()});
            // Frames are 0.04 s apart, so after a look at 0 the next is at 0.16, the first frame
            // not before 0.15: every fourth frame, 13 in all.
            next = *time + 0.15;
        }
        EXPECT_EQ(reader.status(), ReadStatus::completed);
        return looked;
    };
    int all = 0;
    // The reference decodes everything, and the assertion below makes sure that it did see all 50
    // frames.
    const std::vector<Looked> expected = look(0, false, all);
    ASSERT_EQ(all, 50);
    for (const int threads : {1, 0}) {
        int given = 0;
        const std::vector<Looked> looked = look(threads, true, given);
        ASSERT_EQ(looked.size(), expected.size()) << threads;
        for (size_t i = 0; i < looked.size(); ++i) {
            EXPECT_EQ(looked[i].time, expected[i].time) << threads << " look " << i;
            EXPECT_EQ(cv::norm(looked[i].luma, expected[i].luma, cv::NORM_INF), 0) << threads << " look " << i;
        }
        // Fewer delivered frames are demanded with one thread alone; with several, the count is
        // left open and just the looks must agree.
        if (threads == 1) {
            EXPECT_LT(given, all) << "nothing passed over";
        }
    }
}

TEST(FrameReader, TakenPixelsStayTheFramesOwn) {
    TempDir dir;
    media::Asset asset(longGop(dir));
    FrameReader copying(asset, PixelFormat::luma), taking(asset, PixelFormat::luma);
    std::vector<cv::Mat> copied, taken;
    while (copying.next() && taking.next()) {
        copied.push_back(copying.pixels().luma.clone());
        // Taken as converted already, or converted in the taking.
        if (taken.size() % 2) {
            EXPECT_EQ(cv::norm(taking.pixels().luma, copied.back(), cv::NORM_INF), 0);
        }
        taken.push_back(taking.takePixels().luma);
        // After the taking, the reader must not show the same memory again, or a later frame could
        // be written over the taken picture.
        EXPECT_TRUE(taking.pixels().luma.data != taken.back().data);
    }
    ASSERT_EQ(taken.size(), 50u);
    // Compared after the whole clip has been read, so that a picture overwritten by any later
    // frame would show.
    for (size_t n = 0; n < taken.size(); ++n) EXPECT_EQ(cv::norm(taken[n], copied[n], cv::NORM_INF), 0) << n;
}

TEST(FrameReader, VariableFrameRateTimesAreTheStreamsOwn) {
    TempDir dir;
    std::string path = dir / "vfr.mov";
    // Gaps grow from frame to frame: 0, 0.06, 0.14, 0.24 s and so on. The passthrough mode keeps
    // ffmpeg from repeating or dropping frames to even them out, and the time bases of 1/1000 hold
    // the times to the millisecond.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=1", "-vf",
            "settb=1/1000,setpts=(0.05*N+0.01*N*N)/TB", "-fps_mode", "passthrough", "-enc_time_base", "1/1000", "-video_track_timescale", "1000", "-c:v",
            "libx264", path});
    media::Asset asset(path);
    FrameReader reader(asset, PixelFormat::bgra);
    std::vector<double> times = timesOf(reader);
    // ffprobe reads the stored times independently of the reader, one per line.
    std::vector<std::string> probed = testing_support::lines(media_test::ffprobe(
        {"-select_streams", "v", "-show_entries", "frame=pts_time", "-of", "default=nw=1:nk=1", path}));
    // Both lengths are asserted first because the loop indexes both lists.
    ASSERT_EQ(times.size(), 25u);
    ASSERT_EQ(probed.size(), 25u);
    for (int n = 0; n < 25; ++n) {
        EXPECT_NEAR(times[n], std::strtod(probed[n].c_str(), nullptr), 1e-9) << n;
        EXPECT_NEAR(times[n], 0.05 * n + 0.01 * n * n, 0.0015) << n;  // the filter rounds to milliseconds
    }
}

TEST(FrameReader, RangeStartsAtTheExactFrame) {
    TempDir dir;
    media::Asset asset(longGop(dir));
    // A range includes its start and excludes its end: from 0.48 to 1.0 it holds frames 12 to 24,
    // which is 13, and leaves out the frame at exactly 1.0. A start before the clip gives the
    // first frame, and an infinite end reads to the last.
    struct Case {
        double start, end, first, last;
        size_t count;
    } cases[] = {
        {0.48, 1.0, 0.48, 0.96, 13}, // on a frame
        {0.51, 1.2, 0.52, 1.16, 17}, // between frames
        {0, 0.1, 0, 0.08, 3},
        {1.9, INFINITY, 1.92, 1.96, 2},
        {-5, 0.05, 0, 0.04, 2},
    };
    for (const Case& c : cases) {
        FrameReader reader(asset, PixelFormat::bgra, media::TimeRange{c.start, c.end});
        std::vector<double> times = timesOf(reader);
        // Must stop the test on a mismatch, since front() and back() need a list that is not
        // empty.
        ASSERT_EQ(times.size(), c.count) << c.start;
        EXPECT_NEAR(times.front(), c.first, 1e-9) << c.start;
        EXPECT_NEAR(times.back(), c.last, 1e-9) << c.start;
        EXPECT_EQ(reader.status(), ReadStatus::completed);
    }
    // A range past the end of the clip is an empty reading that completes, not an error.
    FrameReader beyond(asset, PixelFormat::bgra, media::TimeRange{5, 6});
    EXPECT_FALSE(beyond.next());
    EXPECT_EQ(beyond.status(), ReadStatus::completed);
    // A start that is not a number can be compared with no frame time, so it is refused on
    // construction.
    EXPECT_THROW(FrameReader(asset, PixelFormat::bgra, media::TimeRange{NAN, 1}), Failure);
}

TEST(FrameReader, FramesAfterASeekMatchTheSameFramesReadThrough) {
    TempDir dir;
    media::Asset asset(longGop(dir));
    FrameReader through(asset, PixelFormat::bgra);
    cv::Mat expected;
    // Picks frame 35, at 1.4 s, with a small tolerance because the times are floating-point
    // values.
    while (std::optional<double> time = through.next())
        if (std::abs(*time - 1.4) < 1e-6) expected = through.pixels().bgra.clone();
    // With one keyframe at the start, this picture depends on frames before the range; had the
    // reader skipped decoding them, the pixels would differ.
    FrameReader ranged(asset, PixelFormat::bgra, media::TimeRange{1.4, 2});
    ASSERT_TRUE(ranged.next());
    EXPECT_EQ(cv::norm(ranged.pixels().bgra, expected, cv::NORM_INF), 0);
}

TEST(FrameReader, Nv12IsFullRange) {
    TempDir dir;
    std::string path = dir / "halves.mp4";
    // Left half white, right half black, stored in limited range.
    ffmpeg({"-f", "lavfi", "-i", "color=c=black:size=64x48:rate=5:duration=1,drawbox=x=0:y=0:w=32:h=48:color=white:t=fill",
            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-color_range", "tv", path});
    media::Asset asset(path);
    FrameReader reader(asset, PixelFormat::nv12);
    ASSERT_TRUE(reader.next());
    const media::Pixels* frame = &reader.pixels();
    EXPECT_EQ(frame->luma.type(), CV_8UC1);
    EXPECT_EQ(frame->luma.size(), cv::Size(64, 48));
    EXPECT_EQ(frame->chroma.type(), CV_8UC2);
    EXPECT_EQ(frame->chroma.size(), cv::Size(32, 24));
    // Limited range stores white as 235 and black as 16, so these bounds hold only if the reader
    // stretches the luma to 0 to 255. The rectangles keep clear of the edge at x = 32, where
    // compression blurs the two halves.
    EXPECT_GE(media_test::meanOf(frame->luma, 4, 4, 20, 40)[0], 250);
    EXPECT_LE(media_test::meanOf(frame->luma, 40, 4, 20, 40)[0], 5);
    cv::Scalar chroma = cv::mean(frame->chroma);
    // White and black carry no colour, so both chroma channels stay at the neutral 128.
    EXPECT_NEAR(chroma[0], 128, 3);
    EXPECT_NEAR(chroma[1], 128, 3);
}

TEST(FrameReader, LumaAloneIsNv12sLumaPlane) {
    TempDir dir;
    struct Case {
        const char* size;
        const char* range;
    };
    // Limited and full range; a picture narrower than swscale's blocks.
    for (const Case& c : {Case{"96x64", "tv"}, Case{"96x64", "pc"}, Case{"8x8", "tv"}}) {
        // Size and range are both part of the name, so each case has its own clip.
        std::string path = dir / (std::string(c.size) + c.range + ".mp4");
        ffmpeg({"-f", "lavfi", "-i", std::string("testsrc2=size=") + c.size + ":rate=10:duration=0.5", "-c:v",
                "libx264", "-pix_fmt", "yuv420p", "-color_range", c.range, path});
        media::Asset asset(path);
        FrameReader nv12(asset, PixelFormat::nv12), luma(asset, PixelFormat::luma);
        int frames = 0;
        for (; nv12.next() && luma.next(); ++frames) {
            const media::Pixels& alone = luma.pixels();
            // The luma format leaves the chroma picture empty rather than filling it with neutral
            // values.
            EXPECT_TRUE(alone.chroma.empty());
            ASSERT_EQ(alone.luma.size(), nv12.pixels().luma.size()) << c.size;
            EXPECT_EQ(cv::norm(alone.luma, nv12.pixels().luma, cv::NORM_INF), 0) << c.size << c.range << frames;
        }
        // Half a second at 10 frames per second is 5 frames; without this count a loop that ended
        // early would pass with little or nothing compared.
        EXPECT_EQ(frames, 5) << c.size << c.range;
    }
}

TEST(FrameReader, BgraHasTheSourceColours) {
    TempDir dir;
    std::string path = dir / "red.mp4";
    ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x48:rate=5:duration=1", "-c:v", "libx264", path});
    media::Asset asset(path);
    FrameReader reader(asset, PixelFormat::bgra);
    ASSERT_TRUE(reader.next());
    cv::Scalar bgra = cv::mean(reader.pixels().bgra);
    // Channels come in the order blue, green, red, alpha. The colours get some slack for lossy
    // encoding, while alpha must be exactly opaque.
    EXPECT_LT(bgra[0], 10);
    EXPECT_LT(bgra[1], 10);
    EXPECT_GT(bgra[2], 245);
    EXPECT_EQ(bgra[3], 255);
}

TEST(FrameReader, TruncatedFileFailsAfterItsIntactFrames) {
    TempDir dir;
    std::string path = dir / "whole.mp4";
    // The faststart flag moves the index to the front, so a file cut at 60 percent still opens and
    // knows its track, and the error comes up later, among the frames.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-c:v", "libx264", "-movflags",
            "+faststart", path});
    std::string bytes = testing_support::readFile(path);
    testing_support::writeFile(dir / "cut.mp4", bytes.substr(0, bytes.size() * 6 / 10));
    media::Asset asset(dir / "cut.mp4");
    ASSERT_TRUE(asset.videoTrack().has_value());
    std::string printed = media_test::stderrDuring([&] {
        FrameReader reader(asset, PixelFormat::bgra);
        size_t count = timesOf(reader).size();
        // Frames differ in size, so the number that survives the cut is bounded rather than exact:
        // some, but not all 50.
        EXPECT_GT(count, 10u);
        EXPECT_LT(count, 50u);
        // The end of the intact frames must not pass for the end of the clip.
        EXPECT_EQ(reader.status(), ReadStatus::failed);
        EXPECT_EQ(reader.error(), "Invalid data found when processing input");
    });
    EXPECT_EQ(printed, "");
}

TEST(FrameReader, CancelEndsReading) {
    TempDir dir;
    media::Asset asset(longGop(dir));
    FrameReader reader(asset, PixelFormat::nv12);
    // Stops well before the clip's 50 frames, so next() giving nothing afterwards can come from
    // the cancelling alone.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(reader.next());
    reader.cancel();
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.status(), ReadStatus::cancelled);
}

TEST(FrameReader, AudioOnlyFileCannotBeRead) {
    TempDir dir;
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", dir / "voice.m4a"});
    media::Asset asset(dir / "voice.m4a");
    try {
        // The asset itself is valid here; the missing video stream is reported when the reader is
        // constructed, before any call to next().
        FrameReader reader(asset, PixelFormat::bgra);
        ADD_FAILURE() << "read video from audio";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "Stream not found");
    }
}
