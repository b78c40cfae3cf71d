#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace media {

// A requested time as the tools hand it over: seconds on the 1/600 s grid.
// Values that are not finite stay as they are.
double onMediaGrid(double seconds);

// Seconds in a stream's time base. The arithmetic is clamped in double before
// any integer conversion: ±infinity and huge values become ±2^62; NaN is no
// time and throws Failure.
std::int64_t toTimestamp(double seconds, AVRational timeBase);

// A stream timestamp in seconds; NaN for AV_NOPTS_VALUE.
double toSeconds(std::int64_t timestamp, AVRational timeBase);

}  // namespace media
