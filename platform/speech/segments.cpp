#include "platform/speech/segments.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/speech/changes.h"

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
// Changes closer than this are taken for one.
constexpr size_t sameChange = 200;

constexpr double pauseDepth = 30;      // dB under the 95th percentile of frame levels: always quiet
// A frame less than 30 % of the way from the background (10th percentile) to
// the speech (95th) of the 10 s around it is quiet too; the neighbourhood is
// measured once per second.
constexpr size_t neighbourhood = 500;
constexpr size_t neighbourhoodStep = 100;
constexpr double pausePosition = 0.3;
constexpr double silenceLevel = -70;   // dBFS: a quieter frame is never speech
constexpr double floorLevel = -100;    // dBFS of digital silence
// A change of the recording (changeAcross) this clear is cut at before the
// longest pause. Recordings of other rooms and microphones joined score 1 to 2
// across the joint, the pauses of one speaker under 0.3; cutting apart voices
// that changed less than this cost words where they had shared a segment.
constexpr double clearChange = 0.8;

double level(const std::vector<std::int16_t>& samples) {
    double power = 0;
    for (std::int16_t sample : samples) power += double(sample) * sample;
    return std::max(floorLevel, 10 * std::log10(power / (double(samples.size()) * 32768.0 * 32768.0)));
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

struct Change {
    FrameRange pause;
    double distance = 0;
};

// The pauses across which the recording clearly changes.
std::vector<Change> clearChanges(const Frames& frames, const std::vector<bool>& quiet,
                                 const std::vector<FrameRange>& pauses) {
    std::vector<Change> found;
    for (const FrameRange& pause : pauses)
        if (double distance = changeAcross(frames.shapes, quiet, pause.begin, pause.end); distance >= clearChange)
            found.push_back({pause, distance});
    return found;
}

// The part of a pause inside frames lo..hi (inclusive), empty when none.
FrameRange inside(const FrameRange& pause, size_t lo, size_t hi) {
    FrameRange part{std::max(pause.begin, lo), std::min(pause.end, hi + 1)};
    return part.begin < part.end ? part : FrameRange{};
}

// Where to cut between frames lo and hi (inclusive) at a change of the
// recording: the first one there, or a clearer one just after it, as a joint
// often shows as two changes a breath apart.
std::optional<size_t> cutAtChange(size_t lo, size_t hi, const std::vector<Change>& changes) {
    const Change* chosen = nullptr;
    for (const Change& change : changes) {
        if (!inside(change.pause, lo, hi).length()) continue;
        if (!chosen) chosen = &change;
        else if (change.pause.begin > chosen->pause.end + sameChange) break;
        else if (change.distance > chosen->distance) chosen = &change;
    }
    if (!chosen) return std::nullopt;
    FrameRange part = inside(chosen->pause, lo, hi);
    return (part.begin + part.end) / 2;
}

// Where to cut between frames lo and hi (inclusive): in the middle of the
// longest quiet stretch inside that range, else at the quietest frame. Only
// the part of a pause inside the range counts: a long pause that merely
// reaches into it would put the cut at the bound, beside a word.
size_t cutBetween(size_t lo, size_t hi, const std::vector<FrameRange>& pauses, const std::vector<double>& levels) {
    FrameRange longest;
    for (const FrameRange& pause : pauses)
        if (FrameRange part = inside(pause, lo, hi); part.length() > longest.length()) longest = part;
    if (longest.length()) return (longest.begin + longest.end) / 2;
    auto first = levels.begin() + static_cast<std::ptrdiff_t>(lo);
    auto last = levels.begin() + static_cast<std::ptrdiff_t>(hi) + 1;
    return static_cast<size_t>(std::min_element(first, last) - levels.begin());
}

}  // namespace

void FrameMeasures::add(std::span<const std::int16_t> samples) {
    for (std::int16_t sample : samples) {
        partial_.push_back(sample);
        if (partial_.size() == frameLength) {
            whole_.levels.push_back(level(partial_));
            whole_.shapes.push_back(frameShape(partial_));
            partial_.clear();
        }
    }
    whole_.sampleCount += samples.size();
}

Frames FrameMeasures::frames() && {
    if (!partial_.empty()) {
        whole_.levels.push_back(level(partial_));
        whole_.shapes.push_back(frameShape(partial_));
        partial_.clear();
    }
    return std::move(whole_);
}

std::vector<Segment> speechSegments(std::span<const std::int16_t> samples) {
    FrameMeasures measures;
    measures.add(samples);
    return speechSegments(std::move(measures).frames());
}

std::vector<Segment> speechSegments(const Frames& frames) {
    const std::vector<double>& levels = frames.levels;
    const size_t sampleCount = frames.sampleCount;
    std::vector<bool> quiet = quietFrames(levels);
    std::vector<FrameRange> found = pauses(quiet);
    std::vector<Change> changes = clearChanges(frames, quiet, found);
    const size_t count = levels.size();

    std::vector<FrameRange> stretches;
    size_t begin = 0;
    for (;;) {
        size_t lo = begin + shortestSegment, hi = std::min(begin + longestSegment, count - shortestSegment);
        std::optional<size_t> change = count - begin >= 2 * shortestSegment ? cutAtChange(lo, hi, changes) : std::nullopt;
        std::optional<size_t> cut;
        if (count - begin > longestSegment) cut = cutBetween(lo, hi, found, levels);
        // The pause cut stands where it leaves the change to the next segment's
        // cut; one past the change or too close before it would mix both sides.
        if (change && (!cut || *cut + shortestSegment > *change)) cut = change;
        if (!cut) break;
        stretches.push_back({begin, *cut});
        begin = *cut;
    }
    stretches.push_back({begin, count});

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
