#pragma once

#include <memory>
#include <string>

#include <opencv2/core/mat.hpp>

#include "platform/media/asset.h"

namespace media {

// Writes one H.264 video track (libx264, 4,000,000 bit/s average) into a
// QuickTime movie, with the transform as the track's display matrix. Encoding
// is synchronous: append returns once the frame has been handed to the encoder
// and any finished packets are in the file, so the caller never outruns it.
// The same frames at the same times always give the same file.
class MovieWriter {
public:
    static constexpr long bitRate = 4000000;
    static constexpr const char* preset = "veryfast";

    // Throws Failure with FFmpeg's text when the file or the encoder cannot be
    // set up. Width and height must be even. The frame rate is the source's
    // average (0 when unknown): the encoder shares out its bits by it, while
    // each frame keeps its own time.
    MovieWriter(const std::string& path, int width, int height, const Transform& transform, double frameRate);
    // Abandons an unfinished file as it is.
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;
    MovieWriter(MovieWriter&&) noexcept;
    MovieWriter& operator=(MovieWriter&&) noexcept;

    int width() const;
    int height() const;

    // The BGRA (CV_8UC4) picture of the next frame, width × height, to draw
    // into. The same buffer every time: it holds whatever was drawn last.
    cv::Mat& canvas();

    // Encodes the canvas as the frame at the time. Returns false, writing
    // nothing, when the time is not later than the last frame's.
    // Throws Failure when encoding or writing fails.
    bool append(double seconds);

    // Drains the encoder and completes the file; throws Failure with FFmpeg's
    // text when the file cannot be completed.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace media
