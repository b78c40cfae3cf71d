#pragma once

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
    // Throws Failure with FFmpeg's text when the file or its video cannot be opened.
    explicit Decoder(std::string path);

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

private:
    void open();
    AVFrame* decode();
    // Seeks to a keyframe at or before the time; false when it had to start over.
    bool seekKeyframe(double seconds);

    std::string path_;
    ffmpeg::Input input_;
    int streamIndex_ = -1;
    ffmpeg::Codec codec_;
    ffmpeg::PacketPtr packet_ = ffmpeg::makePacket();
    ffmpeg::FramePtr frame_ = ffmpeg::makeFrame();
    bool pushedBack_ = false;  // frame_ holds a frame that next() has yet to give
    bool draining_ = false;
    bool ended_ = false;
    int error_ = 0;
};

}  // namespace media
