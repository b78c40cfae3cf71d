/*
 * Converts between seconds held as doubles and integer ticks of a stream's time base, and rounds
 * requested times to a fixed grid.
 */
#include "platform/media/timestamps.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

#include "platform/media/ffmpeg.h"

namespace media {

double onMediaGrid(double seconds) {
    if (!std::isfinite(seconds)) return seconds;
    return std::round(seconds * 600) / 600;
}

std::int64_t toTimestamp(double seconds, AVRational timeBase) {
    if (std::isnan(seconds)) ffmpeg::fail(AVERROR(EINVAL));
    constexpr double limit = 4611686018427387904.0;  // 2^62: far inside int64 and AV_NOPTS_VALUE
    double ticks = seconds * timeBase.den / timeBase.num;
    // An out-of-range double has no defined conversion to int64, so the clamp must come before the
    // cast. 0.5 s at 1/90000 gives 45000.
    ticks = std::clamp(std::round(ticks), -limit, limit);
    return static_cast<std::int64_t>(ticks);
}

double toSeconds(std::int64_t timestamp, AVRational timeBase) {
    if (timestamp == AV_NOPTS_VALUE) return NAN;
    return static_cast<double>(timestamp) * timeBase.num / timeBase.den;
}

}  // namespace media
