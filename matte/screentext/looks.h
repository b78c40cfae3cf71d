#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace TextReader {

// Whether a frame at `time` is due for a look when the next look is at
// `nextLook` (one microsecond early counts). Times that are not finite never are.
bool isDue(double time, double nextLook);

// The first multiple of lookEvery above the time.
double nextLookAfter(double time);

// The rules that send a looked-at frame to the recogniser: the first look, a
// big change, a scroll, or any change once smallChangeEvery has passed.
bool worthReading(bool firstLook, float change, bool scrolled, double sinceLastRead);

// What the text mode remembers between looks.
struct Looks {
    std::optional<std::vector<std::uint8_t>> readGrid;  // of the last frame read
    std::optional<std::vector<float>> lastProfile;      // of the last frame looked at
    double lastRead = -INFINITY;
    double nextLook = 0;
    double lastProgress = -1;  // unclamped fraction of the last progress line
};

// Looks at a due frame's luma plane and tells whether to read it. Moves the
// memory on: the profile and the next look always, the grid and the time of
// the last read when it says read.
bool lookAt(Looks& looks, const cv::Mat& luma, double time);

// The fraction to print after the look at `time`, when it has moved on by more
// than 0.01 since the last one printed (which it then becomes).
std::optional<double> progressDue(Looks& looks, double time, double duration);

}  // namespace TextReader
