#include "platform/media/jpeg.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform/system/failure.h"

namespace {

std::vector<std::uint8_t> opencvJpeg(const cv::Mat& picture, int quality) {
    std::vector<std::uint8_t> file;
    EXPECT_TRUE(cv::imencode(".jpg", picture, file, {cv::IMWRITE_JPEG_QUALITY, quality}));
    return file;
}

}  // namespace

// The files are the ones OpenCV's encoder writes, byte for byte: sizes that
// fill no whole block, noise and smooth shades, colour and grey, a picture
// inside a larger one (rows further apart than they are long).
TEST(Jpeg, TheSameBytesAsOpenCvsEncoder) {
    cv::RNG rng(12);
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(37, 23), cv::Size(700, 3), cv::Size(64, 48)}) {
        for (const int type : {CV_8UC3, CV_8UC1}) {
            cv::Mat noise(size, type), shades(size, type), wider(size.height, size.width + 9, type);
            rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width * shades.channels(); ++x)
                    shades.ptr<std::uint8_t>(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
            rng.fill(wider, cv::RNG::UNIFORM, 0, 256);
            const cv::Mat inside = wider(cv::Rect(4, 0, size.width, size.height));
            for (const int quality : {85, 100, 1})
                for (const cv::Mat& picture : {noise, shades, inside})
                    EXPECT_EQ(media::encodeJpeg(picture, quality), opencvJpeg(picture, quality))
                        << size << " channels " << picture.channels() << " quality " << quality;
        }
    }
}

TEST(Jpeg, RefusesWhatItCannotEncode) {
    for (const cv::Mat& picture : {cv::Mat(), cv::Mat(4, 4, CV_8UC4), cv::Mat(4, 4, CV_16UC3)})
        EXPECT_THROW(media::encodeJpeg(picture, 85), Failure);
    EXPECT_THROW(media::encodeJpeg(cv::Mat(4, 4, CV_8UC3), 0), Failure);
    EXPECT_THROW(media::encodeJpeg(cv::Mat(4, 4, CV_8UC3), 101), Failure);
}
