/*
 * Lends each decoded frame to a caller and encodes the masks that come back as a movie of the
 * matte's size. The frame's buffer belongs to the reader, so work that outlasts the action needs
 * its own copy. Calls to append set written_, which drops times that do not rise and tells finish
 * whether anything was stored.
 */
#include "matte/video/matte_writer.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "matte/front/lines.h"
#include "matte/segmentation/orientation.h"
#include "platform/media/orientation.h"
#include "platform/system/failure.h"

namespace {

const media::VideoTrack& videoTrackOf(const media::Asset& asset) {
    const std::optional<media::VideoTrack>& track = asset.videoTrack();
    if (!track) throw Failure("no video in the file", "matte", 1);
    return *track;
}

}  // namespace

MatteWriter::MatteWriter(const std::string& input, const std::string& output)
    : asset_(input),
      track_(videoTrackOf(asset_)),
      duration_(asset_.duration()),
      turn_(Matte::orientation(track_.transform)),
      size_(Matte::outputSize(track_.width, track_.height)),
      replacement_(output),
      writer_(replacement_.path(), size_.width, size_.height, track_.transform, track_.frameRate) {}

void MatteWriter::frames(const Action& action, std::optional<media::TimeRange> range, long limit) {
    media::FrameReader reader(asset_, media::PixelFormat::bgra, range);
    if (limit <= 0) return;
    long count = 0;
    while (std::optional<double> time = reader.next()) {
        const cv::Mat& bgra = reader.pixels().bgra;
        if (bgra.empty()) continue;
        action(bgra, *time);
        // Empty frames are skipped before the count, so a limit of 1 stops after the first frame
        // that reached the action.
        if (++count == limit) break;
    }
    reader.cancel();
}

cv::Mat MatteWriter::fittedCopy(const cv::Mat& frame) const {
    cv::Mat scaled = fitted(frame);
    // Equal data pointers mean no scaling took place and the result still shares the reader's
    // pixels.
    return scaled.data == frame.data ? frame.clone() : scaled;
}

void MatteWriter::append(const cv::Mat& mask, double time) {
    // The negated test drops a NaN time too.
    if (!(time > written_)) return;
    written_ = time;
    cv::Mat& canvas = writer_.canvas();
    if (mask.empty()) {
        canvas.setTo(cv::Scalar(0, 0, 0, 255));
    } else {
        // Turning comes before scaling because size_ is in stored orientation: a stored 1920x1080
        // gives 960x540 even when the upright mask is portrait.
        const cv::Mat stored = media::oriented(mask, Matte::inverse(turn_));
        cv::cvtColor(media::scaledTo(stored, size_.width, size_.height), canvas, cv::COLOR_GRAY2BGRA);
    }
    writer_.append(time);
}

void MatteWriter::report(double fraction) {
    if (gate_.pass(fraction)) Matte::progress(fraction);
}

void MatteWriter::finish() {
    // A movie without frames is no matte: the earlier output stays.
    if (written_ == -INFINITY) throw Failure("no frame in the file", "matte", 10);
    writer_.finish();
    replacement_.commit();
    Matte::progress(1);
}
