/*
 * Scores a pause by walking outwards from both its edges, summing up the frames not marked quiet
 * on each side and comparing the two summaries. Nothing is kept between calls.
 */
#include "platform/speech/changes.h"

#include <algorithm>

namespace speech {

namespace {

// In 10 ms frames: loud frames gathered on each side, how far to look for
// them, and how many are enough to tell.
constexpr size_t sideFrames = 300;
// Quiet frames count towards this too, so a walk through sparse speech still ends.
constexpr size_t sideReach = 600;
constexpr size_t fewestFrames = 50;

struct Spread {
    std::array<double, shapeOrder> mean{}, variance{};
    size_t frames = 0;
};

// Mean and variance of the loud frames met walking from `from` by `step`.
Spread spreadFrom(const std::vector<FrameShape>& shapes, const std::vector<bool>& quiet, size_t from, int step) {
    Spread spread;
    std::array<double, shapeOrder> sum{}, squares{};
    size_t at = from;
    for (size_t walked = 0; walked < sideReach && spread.frames < sideFrames && at < shapes.size(); ++walked) {
        if (!quiet[at]) {
            for (size_t d = 0; d < shapeOrder; ++d) {
                sum[d] += shapes[at][d];
                squares[d] += double(shapes[at][d]) * shapes[at][d];
            }
            ++spread.frames;
        }
        // The index is unsigned, so stepping back from 0 would wrap round.
        if (step < 0 && at == 0) break;
        at = step < 0 ? at - 1 : at + 1;
    }
    if (!spread.frames) return spread;
    for (size_t d = 0; d < shapeOrder; ++d) {
        spread.mean[d] = sum[d] / double(spread.frames);
        // Rounding can take this difference slightly below zero when a coefficient hardly varies.
        spread.variance[d] = std::max(0.0, squares[d] / double(spread.frames) - spread.mean[d] * spread.mean[d]);
    }
    return spread;
}

}  // namespace

double changeAcross(const std::vector<FrameShape>& shapes, const std::vector<bool>& quiet, size_t pauseBegin,
                    size_t pauseEnd) {
    // A pause touching either end has no far side; this also keeps pauseBegin - 1 from wrapping.
    if (pauseBegin == 0 || pauseEnd >= shapes.size()) return 0;
    Spread before = spreadFrom(shapes, quiet, pauseBegin - 1, -1);
    Spread after = spreadFrom(shapes, quiet, pauseEnd, 1);
    if (before.frames < fewestFrames || after.frames < fewestFrames) return 0;
    double distance = 0;
    for (size_t d = 0; d < shapeOrder; ++d) {
        double difference = before.mean[d] - after.mean[d];
        double variance = (before.variance[d] + after.variance[d]) / 2;
        // Means 3 and 1 with variances 2 and 6 add 4 / 4 = 1. A coefficient constant on both sides
        // adds nothing, but still counts in the divisor below.
        if (variance > 0) distance += difference * difference / variance;
    }
    return distance / shapeOrder;
}

}  // namespace speech
