#pragma once

// What every FFmpeg-backed part of the platform shares (media and capture):
// owning pointers for FFmpeg's objects, its error text as Failure, and a
// quiet log.

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace media::ffmpeg {

// Silences FFmpeg's log; idempotent, called before any use.
void quiet();

std::string errorText(int code);
// Throws Failure with FFmpeg's text for the error code (domain "media").
[[noreturn]] void fail(int code);
// Returns a non-negative result, throws for an error code.
int check(int result);

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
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
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct ResamplerFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using Scaler = std::unique_ptr<SwsContext, ScalerFreer>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFreer>;

FramePtr makeFrame();
PacketPtr makePacket();

// The file protocol's URL of a path.
std::string fileUrl(const std::string& path);

// Opens a file for reading with its streams probed. Anything but a regular
// file (a FIFO would block, a device never end) is refused with "not a
// regular file".
Input openInput(const std::string& path);

// An output of the named muxer whose file at path is open for writing.
Output openOutput(const std::string& path, const char* format);

// A decoder opened on the stream's parameters, on `threads` threads; 0: as
// many as FFmpeg picks for the cores (frame threads, each holding a frame).
Codec openDecoder(const AVStream& stream, int threads = 0);

}  // namespace media::ffmpeg
