#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace speech {

inline constexpr int sampleRate = 16000;  // what the engine hears: 16 kHz mono

// Half-open range of sample offsets.
struct SampleRange {
    size_t begin = 0, end = 0;
};

// A stretch of the audio decoded on its own: `covered` tiles the audio with its
// neighbours; `speech` is the part of it the decoder hears, its long silences
// at either end left out.
struct Segment {
    SampleRange covered, speech;
};

// The loudness of 16 kHz mono audio in 10 ms frames, measured as the audio
// streams by: all that is kept of it is one number per frame.
class FrameLevels {
public:
    // Takes the next samples of the audio.
    void add(std::span<const std::int16_t> samples);
    // Samples taken so far.
    size_t sampleCount() const { return samples_; }
    // Level of each frame in dB of full scale, a last partial frame included.
    std::vector<double> levels() const;

private:
    std::vector<double> whole_;  // levels of the complete frames
    double power_ = 0;           // sum of squares of the partial frame
    size_t samples_ = 0;
};

// Cuts audio of `sampleCount` samples, measured by its frame levels, at pauses
// into stretches of 3 to 20 s, in order. Stretches without a loud frame are
// left out, so silence gives none.
std::vector<Segment> speechSegments(const std::vector<double>& levels, size_t sampleCount);
std::vector<Segment> speechSegments(std::span<const std::int16_t> samples);

}  // namespace speech
