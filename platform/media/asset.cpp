/*
 * Answers questions about a media file from one reading of its header. The first call to
 * videoTrack() or duration() goes through loaded(), which opens the file, copies out what is
 * needed and closes it again; later calls use the stored result. A Failure is stored like any
 * other result and thrown anew at each question, without opening the file again.
 */
#include "platform/media/asset.h"

#include <cmath>

#include "platform/media/decoder.h"
#include "platform/media/ffmpeg.h"
#include "platform/media/timestamps.h"
#include "platform/system/failure.h"

namespace media {

struct Asset::Loaded {
    std::optional<Failure> failure;
    std::optional<VideoTrack> track;
    double duration = NAN;
};

namespace {

// The display matrix holds a, b, c, d, tx, ty in 16.16 fixed point.
Transform transformOf(const AVStream& stream) {
    size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix is nine 32-bit numbers, 36 bytes; with less than that the track gets the identity
    // transform.
    if (!data || size < 9 * sizeof(std::int32_t)) return {};
    const auto* m = reinterpret_cast<const std::int32_t*>(data);
    auto fixed = [](std::int32_t v) { return v / 65536.0; };
    // Entries 2, 5 and 8 are the perspective column, which an affine transform does not need. A
    // stored 65536 becomes 1.0, and -65536 becomes -1.0.
    return {fixed(m[0]), fixed(m[1]), fixed(m[3]), fixed(m[4]), fixed(m[6]), fixed(m[7])};
}

double rateOf(const AVStream& stream) {
    // The average can be unset, as 0/0; the stream's base rate then stands in. A rate of
    // 30000/1001 comes out as about 29.97.
    AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
}

double durationOf(const AVFormatContext& input, const AVStream* video) {
    if (input.duration != AV_NOPTS_VALUE) return toSeconds(input.duration, AV_TIME_BASE_Q);
    if (video) return toSeconds(video->duration, video->time_base);
    return NAN;
}

}  // namespace

Asset::Asset(std::string path) : path_(std::move(path)) {}

Asset::~Asset() = default;

const Asset::Loaded& Asset::loaded() const {
    if (loaded_) return *loaded_;
    auto loaded = std::make_shared<Loaded>();
    try {
        ffmpeg::Input input = ffmpeg::openInput(path_);
        int index = firstVideoStream(*input);
        const AVStream* video = index >= 0 ? input->streams[index] : nullptr;
        if (video)
            loaded->track = VideoTrack{index, video->codecpar->width, video->codecpar->height, transformOf(*video),
                                       rateOf(*video)};
        loaded->duration = durationOf(*input, video);
    } catch (const Failure& failure) {
        loaded->failure = failure;
    }
    // Stored only when complete: an exception other than Failure leaves loaded_ empty, and the
    // next question tries again.
    loaded_ = loaded;
    return *loaded_;
}

const std::optional<VideoTrack>& Asset::videoTrack() const {
    const Loaded& l = loaded();
    if (l.failure) throw *l.failure;
    return l.track;
}

double Asset::duration() const {
    const Loaded& l = loaded();
    if (l.failure) throw *l.failure;
    return l.duration;
}

}  // namespace media
