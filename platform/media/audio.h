#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace media {

// The source stream's own length, counted in its own sample frames and rate.
struct AudioLength {
    std::int64_t sourceFrames = 0;
    int sourceRate = 0;
};

struct PcmAudio : AudioLength {
    int rate = 0;       // frames per second
    int channels = 0;
    std::vector<std::int16_t> samples;  // interleaved
};

// Receives decoded audio piece by piece, in order; a piece is only valid
// during the call.
using PcmSink = std::function<void(std::span<const std::int16_t>)>;

// Decodes the first audio stream of any container FFmpeg opens (video files
// included) to interleaved signed 16-bit PCM at the rate and channel count
// asked for, handing it to the sink as it goes, so memory stays flat however
// long the file. Throws Failure with FFmpeg's text when the file has no
// decodable audio; an exception from the sink ends decoding and passes through.
AudioLength streamAudio(const std::string& path, int rate, int channels, const PcmSink& sink);

// The same, gathered into one buffer.
PcmAudio decodeAudio(const std::string& path, int rate, int channels);

}  // namespace media
