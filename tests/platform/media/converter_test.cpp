/*
 * Checks that Converter writes all of each output picture and nothing beyond it, for BGRA, BGR and
 * NV12 targets. The first test converts plain grey frames into pictures that have guard rows
 * behind them in the same buffer, and looks at both the guard and the colours. The second converts
 * random frames of many formats twice, over different starting fills, and compares the two
 * results.
 */
#include "platform/media/converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "tests/platform/media/clips.h"

using media_test::noiseFrame;

namespace {

// 0xa5 is 165, well away from the grey of 128 that the frames hold, so neither a stray write nor a
// missed pixel can pass for the other.
constexpr std::uint8_t canary = 0xa5;

// A mid-grey 4:2:0 frame of the size.
media::ffmpeg::FramePtr greyFrame(int width, int height) {
    media::ffmpeg::FramePtr frame = media::ffmpeg::makeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes of 4:2:0 have half the rows, rounded up: a height of 5 gives 3.
        const int rows = plane == 0 ? height : (height + 1) / 2;
        // Sets the padding too, so vector code that reads past the width still sees grey. 128 in
        // all three planes is grey without colour.
        std::memset(frame->data[plane], 128, static_cast<size_t>(frame->linesize[plane]) * rows);
    }
    return frame;
}

// A tightly packed picture of `rows` rows followed by rows of canary bytes.
cv::Mat guarded(int rows, int width, int type, cv::Mat& whole) {
    // The returned rows and the 8 guard rows lie in one buffer without gaps, so a write that runs
    // past the last pixel lands in the guard, where guardIntact finds it.
    whole.create(rows + 8, width, type);
    whole.setTo(cv::Scalar::all(canary));
    return whole.rowRange(0, rows);
}

bool guardIntact(const cv::Mat& whole, int rows) {
    // countNonZero takes a single channel, so the pixels are first spread out into separate bytes.
    const cv::Mat guard = whole.rowRange(rows, whole.rows).reshape(1);
    return cv::countNonZero(guard != canary) == 0;
}

}  // namespace

// swscale's vector code works in blocks of pixels wider than a narrow row.
TEST(Converter, NarrowPicturesAreWrittenWholeAndNoFurther) {
    // The widths are even and mostly small; 64 is there as a wider picture to compare with.
    for (int width : {2, 4, 6, 8, 10, 14, 16, 64}) {
        for (int height : {2, 64}) {
            media::ffmpeg::FramePtr frame = greyFrame(width, height);
            media::Converter converter;
            cv::Mat wholeBgra, wholeBgr, wholeLuma, wholeChroma;
            cv::Mat bgra = guarded(height, width, CV_8UC4, wholeBgra);
            cv::Mat bgr = guarded(height, width, CV_8UC3, wholeBgr);
            cv::Mat luma = guarded(height, width, CV_8UC1, wholeLuma);
            // One chroma pixel holds a U and V pair for a block of 2 by 2, hence half the size and
            // two channels.
            cv::Mat chroma = guarded((height + 1) / 2, (width + 1) / 2, CV_8UC2, wholeChroma);
            converter.toBgra(*frame, bgra);
            converter.toBgr(*frame, width, height, bgr);
            converter.toNv12(*frame, luma, chroma);
            EXPECT_TRUE(guardIntact(wholeBgra, height)) << width << "x" << height;
            EXPECT_TRUE(guardIntact(wholeBgr, height)) << width << "x" << height;
            EXPECT_TRUE(guardIntact(wholeLuma, height)) << width << "x" << height;
            EXPECT_TRUE(guardIntact(wholeChroma, (height + 1) / 2)) << width << "x" << height;
            cv::Mat colours;
            // Alpha is dropped because the check below expects every remaining byte near 128.
            cv::cvtColor(bgra, colours, cv::COLOR_BGRA2BGR);
            for (const cv::Mat& picture : {colours, bgr}) {
                double lowest = 0, highest = 0;
                // Looking at both ends of the range covers every byte: one left at the canary
                // would make the highest 165, beyond the 131 allowed.
                cv::minMaxLoc(picture.reshape(1), &lowest, &highest);
                EXPECT_NEAR(lowest, 128, 3) << width << "x" << height;
                EXPECT_NEAR(highest, 128, 3) << width << "x" << height;
            }
        }
    }
}

// swscale's vector code writes rows in blocks: a width that is no multiple of
// a block must still get its last pixels, and a grey source its chroma.
// Converting over two different fills shows any byte left unwritten.
TEST(Converter, EveryPixelOfOddWidthsIsWritten) {
    // Covers subsampled and full chroma, planar, semi-planar and packed layouts, a grey one, a
    // palette and 10-bit samples.
    const AVPixelFormat sources[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,
                                     AV_PIX_FMT_NV12,    AV_PIX_FMT_RGB24,    AV_PIX_FMT_RGBA,    AV_PIX_FMT_GRAY8,
                                     AV_PIX_FMT_PAL8,    AV_PIX_FMT_YUV420P10LE};
    for (AVPixelFormat source : sources)
        for (int width : {17, 30, 33, 37, 100, 641, 1001}) {
            // An odd height makes the chroma rows round up as well, to 5.
            const int height = 9;
            media::ffmpeg::FramePtr frame = noiseFrame(source, width, height);
            const std::string what = std::string(av_get_pix_fmt_name(source)) + " " + std::to_string(width);
            media::Converter converter;
            cv::Mat bgra[2], bgr[2], smaller[2], luma[2], chroma[2];
            // Both rounds convert the same frame, so their results may differ only where a byte
            // kept its fill, and then by as much as 255.
            for (int fill : {0, 1}) {
                const cv::Scalar value = cv::Scalar::all(fill ? 255 : 0);
                bgra[fill].create(height, width, CV_8UC4);
                bgr[fill].create(height, width, CV_8UC3);
                // A size that needs real scaling: width 17 and height 9 become 9 and 5.
                smaller[fill].create(height / 2 + 1, width / 2 + 1, CV_8UC3);
                luma[fill].create(height, width, CV_8UC1);
                chroma[fill].create((height + 1) / 2, (width + 1) / 2, CV_8UC2);
                for (cv::Mat* picture : {&bgra[fill], &bgr[fill], &smaller[fill], &luma[fill], &chroma[fill]})
                    picture->setTo(value);
                converter.toBgra(*frame, bgra[fill]);
                converter.toBgr(*frame, width, height, bgr[fill]);
                // The same converter goes from the full size to a smaller one and back in the next
                // round, so a change of target size is covered too.
                converter.toBgr(*frame, smaller[fill].cols, smaller[fill].rows, smaller[fill]);
                converter.toNv12(*frame, luma[fill], chroma[fill]);
            }
            // The infinity norm is the largest difference of any byte, so 0 means the pictures are
            // identical.
            EXPECT_EQ(cv::norm(bgra[0], bgra[1], cv::NORM_INF), 0) << what;
            EXPECT_EQ(cv::norm(bgr[0], bgr[1], cv::NORM_INF), 0) << what;
            EXPECT_EQ(cv::norm(smaller[0], smaller[1], cv::NORM_INF), 0) << what;
            EXPECT_EQ(cv::norm(luma[0], luma[1], cv::NORM_INF), 0) << what;
            EXPECT_EQ(cv::norm(chroma[0], chroma[1], cv::NORM_INF), 0) << what;
            // Grey has neutral chroma; random colours do not.
            EXPECT_EQ(cv::countNonZero(chroma[0].reshape(1) != 128) == 0, source == AV_PIX_FMT_GRAY8) << what;
        }
}
