#include "platform/media/converter.h"

#include <gtest/gtest.h>

#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr std::uint8_t canary = 0xa5;

// A mid-grey 4:2:0 frame of the size.
media::ffmpeg::FramePtr greyFrame(int width, int height) {
    media::ffmpeg::FramePtr frame = media::ffmpeg::makeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? height : (height + 1) / 2;
        std::memset(frame->data[plane], 128, static_cast<size_t>(frame->linesize[plane]) * rows);
    }
    return frame;
}

// A tightly packed picture of `rows` rows followed by rows of canary bytes.
cv::Mat guarded(int rows, int width, int type, cv::Mat& whole) {
    whole.create(rows + 8, width, type);
    whole.setTo(cv::Scalar::all(canary));
    return whole.rowRange(0, rows);
}

bool guardIntact(const cv::Mat& whole, int rows) {
    const cv::Mat guard = whole.rowRange(rows, whole.rows).reshape(1);
    return cv::countNonZero(guard != canary) == 0;
}

}  // namespace

// swscale's vector code works in blocks of pixels wider than a narrow row.
TEST(Converter, NarrowPicturesAreWrittenWholeAndNoFurther) {
    for (int width : {2, 4, 6, 8, 10, 14, 16, 64}) {
        for (int height : {2, 64}) {
            media::ffmpeg::FramePtr frame = greyFrame(width, height);
            media::Converter converter;
            cv::Mat wholeBgra, wholeBgr, wholeLuma, wholeChroma;
            cv::Mat bgra = guarded(height, width, CV_8UC4, wholeBgra);
            cv::Mat bgr = guarded(height, width, CV_8UC3, wholeBgr);
            cv::Mat luma = guarded(height, width, CV_8UC1, wholeLuma);
            cv::Mat chroma = guarded((height + 1) / 2, (width + 1) / 2, CV_8UC2, wholeChroma);
            converter.toBgra(*frame, bgra);
            converter.toBgr(*frame, width, height, bgr);
            converter.toNv12(*frame, luma, chroma);
            EXPECT_TRUE(guardIntact(wholeBgra, height)) << width << "x" << height;
            EXPECT_TRUE(guardIntact(wholeBgr, height)) << width << "x" << height;
            EXPECT_TRUE(guardIntact(wholeLuma, height)) << width << "x" << height;
            EXPECT_TRUE(guardIntact(wholeChroma, (height + 1) / 2)) << width << "x" << height;
            cv::Mat colours;
            cv::cvtColor(bgra, colours, cv::COLOR_BGRA2BGR);
            for (const cv::Mat& picture : {colours, bgr}) {
                double lowest = 0, highest = 0;
                cv::minMaxLoc(picture.reshape(1), &lowest, &highest);
                EXPECT_NEAR(lowest, 128, 3) << width << "x" << height;
                EXPECT_NEAR(highest, 128, 3) << width << "x" << height;
            }
        }
    }
}
