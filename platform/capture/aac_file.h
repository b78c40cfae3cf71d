#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/capture/av.h"

namespace capture {

// Mono float samples encoded as AAC-LC by libavcodec's native encoder into a
// fragmented .m4a, so the file holds what was recorded up to the last
// second even if the process dies.
class AacFile {
public:
    // Opens the file at path. Throws Failure.
    AacFile(const std::string& path, int sampleRate, int bitRate);
    // Throws Failure.
    void append(const float* samples, size_t count);
    // Encodes what is left and closes the file. Throws Failure.
    void finish();

private:
    void encode(const float* samples, int count);
    void send(const AVFrame* frame);

    av::ffmpeg::Codec encoder_;
    av::ffmpeg::Output output_;
    av::ffmpeg::FramePtr frame_;
    av::ffmpeg::PacketPtr packet_;
    std::vector<float> pending_;
    int64_t samplesEncoded_ = 0;
};

}  // namespace capture
