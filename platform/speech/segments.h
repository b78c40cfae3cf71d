#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/speech/shape.h"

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

// What the cutter knows of 16 kHz mono audio, one entry per 10 ms frame, a
// last partial frame included.
struct Frames {
    std::vector<double> levels;      // in dB of full scale
    std::vector<FrameShape> shapes;  // spectral shape
    size_t sampleCount = 0;
};

// Measures audio frame by frame as it streams by: all that is kept of each
// frame is its level and shape.
class FrameMeasures {
public:
    // Takes the next samples of the audio.
    void add(std::span<const std::int16_t> samples);
    // Samples taken so far.
    size_t sampleCount() const { return whole_.sampleCount; }
    // All that was measured; the measures are spent (hours of audio make a
    // large table, not worth a copy).
    Frames frames() &&;

private:
    Frames whole_;                       // the complete frames, and all samples counted
    std::vector<std::int16_t> partial_;  // samples of the frame being filled
};

// Cuts the measured audio into stretches of 3 to 20 s, in order: at a pause
// where the recording clearly changes (another microphone, room or speaker),
// else at the longest pause. Stretches without a loud frame are left out, so
// silence gives none.
std::vector<Segment> speechSegments(const Frames& frames);
std::vector<Segment> speechSegments(std::span<const std::int16_t> samples);

}  // namespace speech
