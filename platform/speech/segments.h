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

// Cuts 16 kHz mono audio at pauses into stretches of 3 to 20 s, in order.
// Stretches without a loud frame are left out, so silence gives none.
std::vector<Segment> speechSegments(std::span<const std::int16_t> samples);

}  // namespace speech
