#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/media/ffmpeg.h"

namespace media {

// The index of the first video stream that is not cover art, or -1.
int firstVideoStream(const AVFormatContext& input);

// Decodes the first video stream of a file in presentation order. A read or
// decode error ends the stream like its end does, after the frames still in
// the decoder; failed() then tells them apart.
class Decoder {
public:
    // Throws Failure with FFmpeg's text when the file or its video cannot be
    // opened. `threads` as ffmpeg::openDecoder takes them.
    explicit Decoder(std::string path, int threads = 0);

    const AVStream& stream() const { return *input_->streams[streamIndex_]; }

    // The next frame, owned by the decoder and valid until the next call;
    // null at the end.
    AVFrame* next();
    bool failed() const { return error_ < 0 && ended_; }
    int error() const { return error_; }

    // Frame time in seconds; NaN when the frame carries none.
    double timeOf(const AVFrame& frame) const;

    // Moves back so that the next frame is at or before the time (or is the
    // stream's first): frames from there lead up to it.
    void seekBefore(double seconds);

    // The time of the last keyframe at or before the time by the file's
    // index; NaN when the index does not tell.
    double keyframeBefore(double seconds) const;

    // From now on a frame that no other frame is decoded from, and whose
    // time `unwanted` rejects whichever of its packet's times it would carry,
    // is left undecoded: next() never gives it. Asked on the calling thread as
    // each packet goes to the decoder; a time once rejected must stay rejected.
    // Frames are passed over only while every frame has come out with a time
    // after the one before, so the times of the others stay what FFmpeg gives
    // when it decodes them all.
    void passOver(std::function<bool(double seconds)> unwanted) { unwanted_ = std::move(unwanted); }

private:
    void open();
    AVFrame* decode();
    // Seeks to a keyframe at or before the time; false when it had to start over.
    bool seekKeyframe(double seconds);
    bool passable(const AVPacket& packet) const;
    void noteTimeOf(const AVFrame& frame);

    std::string path_;
    int threads_;
    ffmpeg::Input input_;
    int streamIndex_ = -1;
    ffmpeg::Codec codec_;
    ffmpeg::PacketPtr packet_ = ffmpeg::makePacket();
    ffmpeg::FramePtr frame_ = ffmpeg::makeFrame();
    bool pushedBack_ = false;  // frame_ holds a frame that next() has yet to give
    bool draining_ = false;
    bool ended_ = false;
    int error_ = 0;
    std::function<bool(double)> unwanted_;
    bool timesInOrder_ = true;
    std::int64_t lastTime_ = AV_NOPTS_VALUE;  // of the last frame out since opening or seeking
};

}  // namespace media
