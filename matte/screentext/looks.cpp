/*
 * Decides which frames are looked at and which of those are read, carrying the memory from one
 * look to the next in a Looks that the caller owns.
 */
#include "matte/screentext/looks.h"

#include "matte/screentext/change.h"

namespace TextReader {

namespace {
// Frame times are rounded to the media's grid: a hair early still counts.
constexpr double timeSlack = 0.000001;
}  // namespace

bool isDue(double time, double nextLook) { return std::isfinite(time) && !(time + timeSlack < nextLook); }

// The 8 is the inverse of lookEvery, so the two must change together. A time of 0.3 gives 0.375,
// and so does exactly 0.25.
double nextLookAfter(double time) { return std::floor(time * 8) * lookEvery + lookEvery; }

bool worthReading(bool firstLook, float change, bool scrolled, double sinceLastRead) {
    return firstLook || change > bigChange || scrolled ||
           (change > 0 && sinceLastRead >= smallChangeEvery - timeSlack);
}

bool lookAt(Looks& looks, const cv::Mat& luma, double time) {
    std::vector<std::uint8_t> cells = grid(luma);
    // Compared with the last frame read, not the last one looked at, so slow changes add up until
    // they cause a read.
    float change = looks.readGrid ? changed(*looks.readGrid, cells) : 1.0f;
    std::vector<float> rows = profile(luma);
    bool moved = looks.lastProfile && scrolled(*looks.lastProfile, rows);
    bool read = worthReading(!looks.readGrid, change, moved, time - looks.lastRead);
    if (read) {
        looks.readGrid = std::move(cells);
        looks.lastRead = time;
    }
    looks.lastProfile = std::move(rows);
    looks.nextLook = nextLookAfter(time);
    return read;
}

std::optional<double> progressDue(Looks& looks, double time, double duration) {
    // An unknown duration counts as fraction 0, which is reported once, since lastProgress starts
    // at -1, and then not again.
    double fraction = duration > 0 ? time / duration : 0;
    if (!(fraction - looks.lastProgress > 0.01)) return std::nullopt;
    looks.lastProgress = fraction;
    return fraction;
}

}  // namespace TextReader
