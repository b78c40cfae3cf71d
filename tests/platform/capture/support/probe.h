#pragma once

#include <map>
#include <string>
#include <vector>

namespace capture_testing {

// ffprobe's key=value entries of the file's first stream (codec_name,
// profile, sample_rate, channels, width, height, duration, ...); empty when
// ffprobe cannot read the file.
std::map<std::string, std::string> streamEntries(const std::string& path);

// The presentation times in seconds of the first stream's packets, in order.
std::vector<double> packetTimes(const std::string& path);

// Whether ffmpeg decodes the whole file without an error.
bool decodes(const std::string& path);

}  // namespace capture_testing
