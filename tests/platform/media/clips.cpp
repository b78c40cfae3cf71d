/*
 * Helpers for the media tests: they run the ffmpeg and ffprobe tools, catch what is written to
 * stderr, and make or measure pictures. The capture works on the file descriptor, so it also
 * catches text that libraries print past the C++ streams.
 */
#include "tests/platform/media/clips.h"

#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "tests/support/run.h"

namespace media_test {

void ffmpeg(const std::vector<std::string>& arguments) {
    // Without -nostdin ffmpeg would read the test's own input, and without -y it would ask before
    // overwriting a file.
    std::vector<std::string> all = {"-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    testing_support::mustRun("ffmpeg", all);
}

std::string ffprobe(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"-v", "error"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    testing_support::Outcome outcome = testing_support::run("ffprobe", all);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return outcome.out;
}

std::string stderrDuring(const std::function<void()>& action) {
    // Text buffered before the action must go to the real stderr, not into the capture.
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    int saved = dup(2);
    dup2(fileno(capture), 2);
    // Flushes first, so that the action's buffered text still lands in the capture before
    // descriptor 2 is put back.
    auto restore = [&] {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
    };
    try {
        action();
    } catch (...) {
        // Put back before the exception travels on, or later messages would vanish into the
        // temporary file.
        restore();
        throw;
    }
    restore();
    std::string text;
    // The duplicated descriptor shares its position with this file, which stands at the end after
    // the writes.
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
    std::fclose(capture);
    return text;
}

cv::Scalar meanOf(const cv::Mat& picture, int x, int y, int width, int height) {
    // The rectangle must lie inside the picture, as OpenCV throws otherwise.
    return cv::mean(picture(cv::Rect(x, y, width, height)));
}

}  // namespace media_test

namespace media_test {

media::ffmpeg::FramePtr noiseFrame(AVPixelFormat format, int width, int height) {
    media::ffmpeg::FramePtr frame = media::ffmpeg::makeFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    // Fills whole buffers, row padding included, with values from 0 to 255, as the upper bound is
    // exclusive; unused buffer slots are null.
    for (AVBufferRef* buffer : frame->buf)
        if (buffer) cv::randu(cv::Mat(1, static_cast<int>(buffer->size), CV_8UC1, buffer->data), 0, 256);
    return frame;
}

}  // namespace media_test
