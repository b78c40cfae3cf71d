#pragma once

#include <climits>
#include <functional>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

#include "matte/video/replacement.h"
#include "matte/video/writer_rules.h"
#include "platform/media/asset.h"
#include "platform/media/frame_reader.h"
#include "platform/media/movie_writer.h"
#include "platform/media/orientation.h"

// Reads the input video and writes its matte movie: white where a mask marks a
// subject, black elsewhere, stored unrotated with the source's transform.
class MatteWriter {
public:
    // Receives each stored BGRA frame and its time in seconds.
    using Action = std::function<void(const cv::Mat& frame, double time)>;

    // Opens the input's first video track and starts the matte beside the
    // output; the output itself changes only when finish succeeds. Throws
    // Failure ("no video in the file", or the services' own text).
    MatteWriter(const std::string& input, const std::string& output);

    double duration() const { return duration_; }  // seconds; NaN when unknown
    int turn() const { return turn_; }             // orientation that shows stored frames upright
    int width() const { return size_.width; }
    int height() const { return size_.height; }

    // Hands the action every frame of the range in presentation order, up to
    // `limit` frames. A read error in mid-stream ends the frames quietly.
    void frames(const Action& action, std::optional<media::TimeRange> range = std::nullopt,
                long limit = LONG_MAX);

    // The stored frame brought to the matte's size. Instance analysis of it
    // costs a fraction of a large frame's and loses nothing the matte shows.
    cv::Mat fitted(const cv::Mat& frame) const { return media::scaledTo(frame, size_.width, size_.height); }
    // fitted in a buffer of its own, never the reader's, which the next frame reuses.
    cv::Mat fittedCopy(const cv::Mat& frame) const;

    // Writes the upright mask (CV_8UC1, any size) as the frame at the time,
    // turned back to the stored orientation and scaled to the output; an empty
    // mask writes a black frame. Times not later than the last one are dropped.
    void append(const cv::Mat& mask, double time);

    // Prints a progress line when the fraction has risen enough.
    void report(double fraction);

    // Completes the movie, moves it over the output and prints «progress 1.000».
    // Throws "no frame in the file" when no frame was appended.
    void finish();

private:
    media::Asset asset_;
    media::VideoTrack track_;
    double duration_;
    int turn_;
    cv::Size size_;
    Matte::Replacement replacement_;  // outlives writer_, which closes its file first
    media::MovieWriter writer_;
    double written_ = -INFINITY;
    Matte::ProgressGate gate_;
};
