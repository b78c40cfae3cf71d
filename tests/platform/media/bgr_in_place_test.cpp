#include "platform/media/bgr_in_place.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "platform/media/converter.h"
#include "tests/platform/media/clips.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

using media_test::noiseFrame;

// The picture made in place holds the same pixels as one converted into a
// copy, and keeps them after the frame is gone.
TEST(BgrInPlace, PackedRgbFramesBecomeTheirBgrPicture) {
    const struct {
        AVPixelFormat format;
        int blue, green, red;  // byte offsets in a pixel
    } cases[] = {{AV_PIX_FMT_RGB24, 2, 1, 0}, {AV_PIX_FMT_BGR24, 0, 1, 2}, {AV_PIX_FMT_RGBA, 2, 1, 0},
                 {AV_PIX_FMT_BGRA, 0, 1, 2},  {AV_PIX_FMT_RGB0, 2, 1, 0},  {AV_PIX_FMT_BGR0, 0, 1, 2}};
    for (const auto& c : cases) {
        const char* name = av_get_pix_fmt_name(c.format);
        const int width = 37, height = 5;
        media::ffmpeg::FramePtr frame = noiseFrame(c.format, width, height);
        const int channels = av_get_padded_bits_per_pixel(av_pix_fmt_desc_get(c.format)) / 8;
        const cv::Mat stored = cv::Mat(height, width, CV_8UC(channels), frame->data[0], frame->linesize[0]).clone();
        cv::Mat copied;
        media::Converter().toBgr(*frame, width, height, copied);

        std::optional<cv::Mat> picture = media::bgrInPlace(*frame);
        ASSERT_TRUE(picture) << name;
        EXPECT_FALSE(frame->buf[0]) << name;  // the frame gave its pixels away
        frame.reset();
        ASSERT_EQ(picture->type(), CV_8UC3) << name;
        ASSERT_EQ(picture->size(), cv::Size(width, height)) << name;
        EXPECT_EQ(cv::norm(*picture, copied, cv::NORM_INF), 0) << name;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* pixel = stored.ptr(y) + x * channels;
                EXPECT_EQ(picture->at<cv::Vec3b>(y, x), cv::Vec3b(pixel[c.blue], pixel[c.green], pixel[c.red]))
                    << name << " at " << x << "," << y;
            }
        // Copies share the pixels and outlive the picture they came from.
        cv::Mat shared = *picture;
        picture.reset();
        EXPECT_EQ(cv::norm(shared, copied, cv::NORM_INF), 0) << name;
    }
}

// Pixels someone else still holds, or that need more than a reorder, stay as
// they are for the converter.
TEST(BgrInPlace, SharedOrPlanarFramesAreLeftAlone) {
    media::ffmpeg::FramePtr planar = noiseFrame(AV_PIX_FMT_YUV420P, 32, 8);
    EXPECT_FALSE(media::bgrInPlace(*planar));
    EXPECT_TRUE(planar->buf[0]);

    media::ffmpeg::FramePtr frame = noiseFrame(AV_PIX_FMT_RGB24, 32, 8), holder = media::ffmpeg::makeFrame();
    ASSERT_EQ(av_frame_ref(holder.get(), frame.get()), 0);
    const cv::Mat before = cv::Mat(8, 32 * 3, CV_8UC1, frame->data[0], frame->linesize[0]).clone();
    EXPECT_FALSE(media::bgrInPlace(*frame));
    ASSERT_TRUE(frame->buf[0]);
    EXPECT_EQ(cv::norm(cv::Mat(8, 32 * 3, CV_8UC1, holder->data[0], holder->linesize[0]), before, cv::NORM_INF), 0);
}
