#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace media {

// The source stream's own length, counted in its own sample frames and rate.
struct AudioLength {
    std::int64_t sourceFrames = 0;
    int sourceRate = 0;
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

}  // namespace media
