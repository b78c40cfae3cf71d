#include "platform/speech/segments.h"

#include <algorithm>
#include <cmath>

namespace speech {

namespace {

// Lengths in 10 ms frames.
constexpr size_t frameLength = sampleRate / 100;
constexpr size_t shortestPause = 25;
constexpr size_t shortestSegment = 300;
constexpr size_t longestSegment = 2000;
// Quiet kept around the speech of a segment: soft word onsets fall under the
// loudness threshold, and the decoder wants some silence before the first word.
constexpr size_t speechMargin = 50;

constexpr double pauseDepth = 30;      // dB under the 95th percentile of frame levels: always quiet
// A frame less than 30 % of the way from the background (10th percentile) to
// the speech (95th) of the 10 s around it is quiet too; the neighbourhood is
// measured once per second.
constexpr size_t neighbourhood = 500;
constexpr size_t neighbourhoodStep = 100;
constexpr double pausePosition = 0.3;
constexpr double silenceLevel = -70;   // dBFS: a quieter frame is never speech
constexpr double floorLevel = -100;    // dBFS of digital silence

double level(double power, size_t samples) {
    return std::max(floorLevel, 10 * std::log10(power / (double(samples) * 32768.0 * 32768.0)));
}

double percentile(std::vector<double> values, size_t percent) {
    auto at = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) * percent / 100);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// A frame is quiet when it is nearer the background of its neighbourhood than
// its speech: a recording's loudness and noise change from one passage to the
// next, so one threshold for the whole audio misses the pauses of quiet passages.
std::vector<bool> quietFrames(const std::vector<double>& levels) {
    if (levels.empty()) return {};
    double lowest = std::max(percentile(levels, 95) - pauseDepth, silenceLevel);
    std::vector<bool> quiet(levels.size());
    for (size_t block = 0; block < levels.size(); block += neighbourhoodStep) {
        size_t from = block > neighbourhood ? block - neighbourhood : 0;
        size_t to = std::min(levels.size(), block + neighbourhoodStep + neighbourhood);
        std::vector<double> around(levels.begin() + std::ptrdiff_t(from), levels.begin() + std::ptrdiff_t(to));
        double background = percentile(around, 10), loud = percentile(around, 95);
        double threshold = std::max(lowest, background + pausePosition * (loud - background));
        for (size_t i = block; i < std::min(levels.size(), block + neighbourhoodStep); ++i)
            quiet[i] = levels[i] < threshold;
    }
    return quiet;
}

struct FrameRange {
    size_t begin = 0, end = 0;
    size_t length() const { return end - begin; }
};

std::vector<FrameRange> pauses(const std::vector<bool>& quiet) {
    std::vector<FrameRange> found;
    for (size_t i = 0; i < quiet.size();) {
        if (!quiet[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < quiet.size() && quiet[end]) ++end;
        if (end - i >= shortestPause) found.push_back({i, end});
        i = end;
    }
    return found;
}

// Where to cut between frames lo and hi (inclusive): in the middle of the
// longest quiet stretch inside that range, else at the quietest frame. Only
// the part of a pause inside the range counts: a long pause that merely
// reaches into it would put the cut at the bound, beside a word.
size_t cutBetween(size_t lo, size_t hi, const std::vector<FrameRange>& pauses, const std::vector<double>& levels) {
    FrameRange longest;
    for (const FrameRange& pause : pauses) {
        FrameRange inside{std::max(pause.begin, lo), std::min(pause.end, hi + 1)};
        if (inside.begin >= inside.end) continue;
        if (inside.length() > longest.length()) longest = inside;
    }
    if (longest.length()) return (longest.begin + longest.end) / 2;
    auto first = levels.begin() + static_cast<std::ptrdiff_t>(lo);
    auto last = levels.begin() + static_cast<std::ptrdiff_t>(hi) + 1;
    return static_cast<size_t>(std::min_element(first, last) - levels.begin());
}

}  // namespace

void FrameLevels::add(std::span<const std::int16_t> samples) {
    for (std::int16_t sample : samples) {
        power_ += double(sample) * sample;
        if (++samples_ % frameLength == 0) {
            whole_.push_back(level(power_, frameLength));
            power_ = 0;
        }
    }
}

std::vector<double> FrameLevels::levels() const {
    std::vector<double> all = whole_;
    if (size_t partial = samples_ % frameLength) all.push_back(level(power_, partial));
    return all;
}

std::vector<Segment> speechSegments(std::span<const std::int16_t> samples) {
    FrameLevels levels;
    levels.add(samples);
    return speechSegments(levels.levels(), samples.size());
}

std::vector<Segment> speechSegments(const std::vector<double>& levels, size_t sampleCount) {
    std::vector<bool> quiet = quietFrames(levels);
    std::vector<FrameRange> found = pauses(quiet);
    size_t frames = levels.size();

    std::vector<FrameRange> stretches;
    size_t begin = 0;
    while (frames - begin > longestSegment) {
        size_t cut = cutBetween(begin + shortestSegment, std::min(begin + longestSegment, frames - shortestSegment),
                                found, levels);
        stretches.push_back({begin, cut});
        begin = cut;
    }
    stretches.push_back({begin, frames});

    auto toSamples = [&](size_t frame) { return std::min(frame * frameLength, sampleCount); };
    std::vector<Segment> segments;
    for (const FrameRange& stretch : stretches) {
        auto loudBegin = std::find(quiet.begin() + std::ptrdiff_t(stretch.begin), quiet.begin() + std::ptrdiff_t(stretch.end), false);
        if (loudBegin == quiet.begin() + std::ptrdiff_t(stretch.end)) continue;
        size_t firstLoud = size_t(loudBegin - quiet.begin());
        size_t lastLoud = stretch.end - 1;
        while (quiet[lastLoud]) --lastLoud;
        size_t speechBegin = firstLoud > stretch.begin + speechMargin ? firstLoud - speechMargin : stretch.begin;
        size_t speechEnd = std::min(stretch.end, lastLoud + 1 + speechMargin);
        segments.push_back({{toSamples(stretch.begin), toSamples(stretch.end)},
                            {toSamples(speechBegin), toSamples(speechEnd)}});
    }
    return segments;
}

}  // namespace speech
