/*
 * Gives the picture shown at a requested time, within a tolerance before and after it. imageAt()
 * first tries the frame it returned last, then either decodes onward from there or seeks, and
 * renders the first frame inside the window. If the window falls between two frames, the earlier
 * one is rendered and the later one is kept for the next request. held, ahead and the decoder's
 * position must therefore stay in step, and a seek has to drop both frames.
 */
#include "platform/media/image_generator.h"

#include <climits>
#include <cmath>

#include "platform/media/converter.h"
#include "platform/media/decoder.h"
#include "platform/media/orientation.h"
#include "platform/media/still.h"
#include "platform/media/timestamps.h"

namespace media {

namespace {

constexpr double slack = 1e-6;

}  // namespace

struct ImageGenerator::State {
    // Held by reference and read when the decoder is opened by the first request, so the asset
    // must live at least until then.
    const Asset& asset;
    double before, after;
    Size bounds;
    std::unique_ptr<Decoder> decoder;
    int orientation = 1;
    double end = NAN;
    // The last frame handed out, and a frame decoded past it that is still to
    // be looked at.
    ffmpeg::FramePtr held = ffmpeg::makeFrame();
    ffmpeg::FramePtr ahead = ffmpeg::makeFrame();
    bool hasHeld = false, hasAhead = false;
    Converter converter;

    State(const Asset& asset, double before, double after, Size bounds)
        : asset(asset), before(before), after(after), bounds(bounds) {}
    void open();
    bool pull(AVFrame& into);
    cv::Mat render(const AVFrame& frame);
    void forget() {
        av_frame_unref(held.get());
        av_frame_unref(ahead.get());
        hasHeld = hasAhead = false;
    }
    // Moves the frame's reference and leaves the source blank, ready to be filled again.
    void hold(ffmpeg::FramePtr& frame) {
        av_frame_unref(held.get());
        av_frame_move_ref(held.get(), frame.get());
        hasHeld = true;
    }
};

// Negative and NaN tolerances become 0, as fmax ignores a NaN; a maximum of 0 or less means no
// limit on that side.
ImageGenerator::ImageGenerator(const Asset& asset, double toleranceBefore, double toleranceAfter, int maxWidth,
                               int maxHeight)
    : state_(std::make_unique<State>(
          asset, std::fmax(0, toleranceBefore), std::fmax(0, toleranceAfter),
          Size{maxWidth > 0 ? maxWidth : INT_MAX, maxHeight > 0 ? maxHeight : INT_MAX})) {}

ImageGenerator::~ImageGenerator() = default;
ImageGenerator::ImageGenerator(ImageGenerator&&) noexcept = default;
ImageGenerator& ImageGenerator::operator=(ImageGenerator&&) noexcept = default;

void ImageGenerator::State::open() {
    if (decoder) return;
    const std::optional<VideoTrack>& track = asset.videoTrack();
    end = asset.duration();
    decoder = std::make_unique<Decoder>(asset.path());
    if (track) orientation = orientationOf(track->transform);
}

bool ImageGenerator::State::pull(AVFrame& into) {
    av_frame_unref(&into);
    // The frame set aside comes before anything the decoder has yet to give, which keeps
    // presentation order.
    if (hasAhead) {
        av_frame_move_ref(&into, ahead.get());
        hasAhead = false;
        return true;
    }
    AVFrame* decoded = decoder->next();
    if (!decoded) return false;
    // Takes the reference out of the decoder's frame, so the picture outlives the next decode.
    av_frame_move_ref(&into, decoded);
    return true;
}

cv::Mat ImageGenerator::State::render(const AVFrame& frame) {
    return stillPicture(converter, frame, orientation, bounds);
}

cv::Mat ImageGenerator::imageAt(double seconds) {
    State& s = *state_;
    double t = onMediaGrid(seconds);
    if (std::isnan(t)) ffmpeg::fail(AVERROR(EINVAL));
    s.open();
    double lo = t - s.before, hi = t + s.after;
    if (lo >= s.end) ffmpeg::fail(AVERROR_EOF);

    // NaN fails every comparison here, so with no held frame, or one without a time, the request
    // goes on to seek.
    double heldTime = s.hasHeld ? s.decoder->timeOf(*s.held) : NAN;
    if (heldTime + slack >= lo && heldTime - slack <= hi) return s.render(*s.held);
    // Decode on from the last picture unless the time lies behind it or a
    // keyframe lies between it and the time.
    bool onward = heldTime <= t + slack && !(s.decoder->keyframeBefore(hi) > heldTime + slack);
    // With a frame held at 2 s and a window ending at 10, a keyframe at 8 means a seek rather than
    // decoding from 2. An index that gives NaN does not prevent decoding onward.
    if (!onward) {
        s.decoder->seekBefore(hi);
        s.forget();
    }
    ffmpeg::FramePtr candidate = ffmpeg::makeFrame();
    while (s.pull(*candidate)) {
        double time = s.decoder->timeOf(*candidate);
        if (time + slack >= lo && time - slack <= hi) {
            s.hold(candidate);
            return s.render(*s.held);
        }
        // With no tolerance, frames at 1 and 3 and a request for 2, the frame at 1 is rendered and
        // the one at 3 goes to ahead; the decoder has passed it and would not give it again.
        if (time > hi) {
            // The held frame is the one on screen at the time; without one the
            // video starts after it.
            if (!s.hasHeld) {
                s.hold(candidate);
            } else {
                av_frame_move_ref(s.ahead.get(), candidate.get());
                s.hasAhead = true;
            }
            return s.render(*s.held);
        }
        // Too early or without a time: kept as the latest frame seen, in case nothing falls inside
        // the window.
        s.hold(candidate);
    }
    // Checked before falling back on the held frame, so a broken read is reported and not taken
    // for the video's end.
    if (s.decoder->failed()) ffmpeg::fail(s.decoder->error());
    // The last frame stays on screen up to the end.
    if (s.hasHeld && !(lo >= s.end)) return s.render(*s.held);
    ffmpeg::fail(AVERROR_EOF);
}

}  // namespace media
