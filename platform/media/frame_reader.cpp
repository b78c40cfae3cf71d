/*
 * Delivers decoded frames whose times fall in a range and converts their pixels on demand. The
 * constructor seeks to a frame at or before the start, next() discards the lead-up and stops at
 * the end, and pixels() converts the frame that next() left in the shared state. That frame
 * belongs to the decoder, so its pixels must be asked for before the following next().
 */
#include "platform/media/frame_reader.h"

#include <cmath>

#include "platform/media/converter.h"
#include "platform/media/decoder.h"
#include "platform/media/timestamps.h"

namespace media {

namespace {

// Frame times are compared with requested times on the 1/600 s grid: a frame
// a hair before a boundary belongs after it.
constexpr double slack = 1e-6;

}  // namespace

struct FrameReader::State {
    Decoder decoder;
    PixelFormat format;
    double start, end;
    Converter converter;
    AVFrame* decoded = nullptr;  // the frame `next` gave, owned by the decoder
    bool converted = false;
    Pixels pixels;
    ReadStatus status = ReadStatus::reading;
    std::string error;

    // Without a range the bounds are infinite, so next() compares times the same way in both cases
    // and no seek is made.
    State(const Asset& asset, PixelFormat format, std::optional<TimeRange> range, int decodingThreads)
        : decoder(asset.path(), decodingThreads),
          format(format),
          start(range ? onMediaGrid(range->start) : -INFINITY),
          end(range ? onMediaGrid(range->end) : INFINITY) {
        // A NaN bound is no time.
        toTimestamp(start, decoder.stream().time_base);
        toTimestamp(end, decoder.stream().time_base);
        if (std::isfinite(start)) decoder.seekBefore(start);
    }
};

FrameReader::FrameReader(const Asset& asset, PixelFormat format, std::optional<TimeRange> range,
                         int decodingThreads)
    : state_(std::make_unique<State>(asset, format, range, decodingThreads)) {}

// Defined here because destroying or moving the pointer needs the complete State. A moved-from
// reader has none and may only be destroyed or assigned to.
FrameReader::~FrameReader() = default;
FrameReader::FrameReader(FrameReader&&) noexcept = default;
FrameReader& FrameReader::operator=(FrameReader&&) noexcept = default;

std::optional<double> FrameReader::next() {
    State& s = *state_;
    s.decoded = nullptr;
    s.converted = false;
    while (s.status == ReadStatus::reading) {
        AVFrame* decoded = s.decoder.next();
        if (!decoded) {
            s.status = s.decoder.failed() ? ReadStatus::failed : ReadStatus::completed;
            if (s.decoder.failed()) s.error = ffmpeg::errorText(s.decoder.error());
            break;
        }
        // With a start of 1, a frame at 0.9999995 is given, since adding the slack reaches the
        // start; by the same rule a frame at 1.9999995 is already past an end of 2.
        double time = s.decoder.timeOf(*decoded);
        // Frames without a time only come with no range to place them in.
        if (std::isnan(time) ? std::isfinite(s.start) || std::isfinite(s.end) : time + slack < s.start) continue;
        // Frames come in presentation order, so the first one at the end finishes the read.
        if (time + slack >= s.end) {
            s.status = ReadStatus::completed;
            break;
        }
        s.decoded = decoded;
        return time;
    }
    return std::nullopt;
}

const Pixels& FrameReader::pixels() {
    State& s = *state_;
    if (!s.decoded) {
        s.pixels = {};
    } else if (!s.converted) {
        if (s.format == PixelFormat::bgra)
            s.converter.toBgra(*s.decoded, s.pixels.bgra);
        else if (s.format == PixelFormat::luma)
            s.converter.toLuma(*s.decoded, s.pixels.luma);
        else
            s.converter.toNv12(*s.decoded, s.pixels.luma, s.pixels.chroma);
        s.converted = true;
    }
    return s.pixels;
}

// Converts first if need be, then empties the stored pictures so that the next conversion cannot
// write into the buffers given away. The decoded frame stays, so pixels() can convert it again.
Pixels FrameReader::takePixels() {
    pixels();
    Pixels taken = std::move(state_->pixels);
    state_->pixels = {};
    state_->converted = false;
    return taken;
}

ReadStatus FrameReader::status() const {
    return state_->status;
}

const std::string& FrameReader::error() const {
    return state_->error;
}

void FrameReader::passOver(std::function<bool(double seconds)> unwanted) {
    state_->decoder.passOver(std::move(unwanted));
}

void FrameReader::cancel() {
    // A read that has already completed or failed keeps that outcome.
    if (state_->status == ReadStatus::reading) state_->status = ReadStatus::cancelled;
}

}  // namespace media
