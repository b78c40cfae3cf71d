#pragma once

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/media/ffmpeg.h"

namespace media_test {

// Runs `ffmpeg -v error -y …`; the test fails when it does.
void ffmpeg(const std::vector<std::string>& arguments);

// Runs `ffprobe -v error …` and gives its standard output.
std::string ffprobe(const std::vector<std::string>& arguments);

// What the action writes to file descriptor 2 while it runs.
std::string stderrDuring(const std::function<void()>& action);

// A frame of random bytes in the format, in buffers of its own with rows
// padded as FFmpeg pads them.
media::ffmpeg::FramePtr noiseFrame(AVPixelFormat format, int width, int height);

// The mean BGR colour of a rectangle of a picture.
cv::Scalar meanOf(const cv::Mat& picture, int x, int y, int width, int height);

}  // namespace media_test
