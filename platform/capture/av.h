#pragma once

// FFmpeg pieces the capture code shares: owning pointers, error text, and a
// log that never reaches the host's streams.

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace capture::av {

// Silences FFmpeg's log and registers its devices (v4l2, lavfi); call before any use.
void prepare();

std::string errorText(int code);

// Throws Failure "<what>: <FFmpeg's text>" when result is an error code.
int check(int result, const std::string& what);

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputFreer {
    void operator()(AVFormatContext* c) const;  // closes its file too
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Output = std::unique_ptr<AVFormatContext, OutputFreer>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Scaler = std::unique_ptr<SwsContext, ScalerFreer>;

Frame makeFrame();
Packet makePacket();

// An output of the named muxer whose file at path is open for writing.
Output openOutput(const std::string& path, const char* format);

}  // namespace capture::av
