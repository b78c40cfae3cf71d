#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct PcmAudio {
    int rate = 0;       // frames per second
    int channels = 0;
    std::vector<std::int16_t> samples;  // interleaved
    // The source stream's own length, counted in its own sample frames and rate.
    std::int64_t sourceFrames = 0;
    int sourceRate = 0;
};

// Decodes the first audio stream of any container FFmpeg opens (video files
// included) to signed 16-bit PCM at the rate and channel count asked for.
// Throws Failure with FFmpeg's text when the file has no decodable audio.
PcmAudio decodeAudio(const std::string& path, int rate, int channels);

}  // namespace media
