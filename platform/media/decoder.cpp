/*
 * Runs one video stream through FFmpeg's send/receive calls and hands out a single reused frame.
 * next() and seekBefore() both go through decode(), which feeds packets until a frame comes out or
 * the decoder reports its end. seekBefore() leaves the frame it probed in frame_, and pushedBack_
 * makes next() give that one first. Opening and seeking both clear the end and error state, so
 * reading can resume after either.
 */
#include "platform/media/decoder.h"

#include <algorithm>
#include <cmath>

#include "platform/media/timestamps.h"

namespace media {

int firstVideoStream(const AVFormatContext& input) {
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream& stream = *input.streams[i];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return -1;
}

Decoder::Decoder(std::string path, int threads) : path_(std::move(path)), threads_(threads) {
    open();
}

void Decoder::open() {
    // seekKeyframe() comes back here to start over, so position, end and error are set anew;
    // timesInOrder_ keeps what earlier frames showed.
    codec_.reset();
    input_ = ffmpeg::openInput(path_);
    streamIndex_ = firstVideoStream(*input_);
    if (streamIndex_ < 0) ffmpeg::fail(AVERROR_STREAM_NOT_FOUND);
    for (unsigned i = 0; i < input_->nb_streams; ++i)
        if (static_cast<int>(i) != streamIndex_) input_->streams[i]->discard = AVDISCARD_ALL;
    codec_ = ffmpeg::openDecoder(stream(), threads_);
    lastTime_ = AV_NOPTS_VALUE;
    draining_ = ended_ = false;
    error_ = 0;
}

AVFrame* Decoder::next() {
    if (pushedBack_) {
        pushedBack_ = false;
        return frame_.get();
    }
    return decode();
}

AVFrame* Decoder::decode() {
    while (!ended_) {
        av_frame_unref(frame_.get());
        int received = avcodec_receive_frame(codec_.get(), frame_.get());
        if (received >= 0) {
            noteTimeOf(*frame_);
            return frame_.get();
        }
        if (received != AVERROR(EAGAIN)) {
            // An error already noted stays, so a fault met while draining does not hide the read
            // error that led to it.
            if (received != AVERROR_EOF && error_ == 0) error_ = received;
            ended_ = true;
            break;
        }
        // The decoder wants input; a read error ends the input but lets the
        // decoder hand out what it still holds.
        int read = draining_ ? AVERROR_EOF : av_read_frame(input_.get(), packet_.get());
        if (read >= 0 && packet_->stream_index != streamIndex_) {
            av_packet_unref(packet_.get());
            continue;
        }
        // A damaged packet counts as a read error: it is not decoded, and the input ends here.
        if (read >= 0 && (packet_->flags & AV_PKT_FLAG_CORRUPT)) read = AVERROR_INVALIDDATA;
        if (read < 0) {
            av_packet_unref(packet_.get());
            if (read != AVERROR_EOF && error_ == 0) error_ = read;
            draining_ = true;
            // A null packet switches the decoder to draining: it gives its remaining frames, then
            // AVERROR_EOF, which ends the loop.
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        // Set for each packet, since skip_frame stays in force until changed and the next packet
        // may be wanted.
        if (unwanted_) codec_->skip_frame = passable(*packet_) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        int sent = avcodec_send_packet(codec_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            error_ = sent;
            draining_ = true;
            avcodec_send_packet(codec_.get(), nullptr);
        }
    }
    return nullptr;
}

bool Decoder::passable(const AVPacket& packet) const {
    // A decoded frame's time is its packet's presentation time, or its
    // decoding time when FFmpeg finds the presentation times out of order.
    return timesInOrder_ && packet.pts != AV_NOPTS_VALUE && packet.dts != AV_NOPTS_VALUE &&
           unwanted_(toSeconds(packet.pts, stream().time_base)) && unwanted_(toSeconds(packet.dts, stream().time_base));
}

void Decoder::noteTimeOf(const AVFrame& frame) {
    // An equal time breaks the order too: 0, 1, 1 clears the flag at the third frame. Nothing sets
    // it again, so no later packet is passable.
    if (frame.pts == AV_NOPTS_VALUE || (lastTime_ != AV_NOPTS_VALUE && frame.pts <= lastTime_)) timesInOrder_ = false;
    lastTime_ = frame.pts;
}

double Decoder::timeOf(const AVFrame& frame) const {
    return toSeconds(frame.best_effort_timestamp, stream().time_base);
}

bool Decoder::seekKeyframe(double seconds) {
    pushedBack_ = false;
    std::int64_t target = toTimestamp(seconds, stream().time_base);
    if (av_seek_frame(input_.get(), streamIndex_, target, AVSEEK_FLAG_BACKWARD) < 0) {
        // Not seekable this way: start over, which is before any time.
        open();
        return false;
    }
    avcodec_flush_buffers(codec_.get());
    // A jump back gives a smaller time than the last one; without this reset noteTimeOf() would
    // take it for disorder.
    lastTime_ = AV_NOPTS_VALUE;
    draining_ = ended_ = false;
    error_ = 0;
    return true;
}

void Decoder::seekBefore(double seconds) {
    // Indexes may place a keyframe by its decoding time, which can be earlier
    // than when it is shown: step further back until the first frame is in time.
    double start = stream().start_time == AV_NOPTS_VALUE ? 0 : toSeconds(stream().start_time, stream().time_base);
    double target = seconds;
    // For 10 s the targets are 10, 9.5, 9, 8, 6 and so on, until the first frame is no later than
    // 10, the target lies before the stream's start, or a failed seek has restarted the file. A
    // NaN frame time stops it too, as the comparison is negated.
    for (double back = 0.5;; back *= 2) {
        bool sought = seekKeyframe(target);
        AVFrame* first = decode();
        if (!first) return;
        pushedBack_ = true;
        if (!sought || !(timeOf(*first) > seconds) || target < start) return;
        target = std::min(target, seconds - back);
    }
}

double Decoder::keyframeBefore(double seconds) const {
    AVStream* s = input_->streams[streamIndex_];
    const AVIndexEntry* entry =
        avformat_index_get_entry_from_timestamp(s, toTimestamp(seconds, s->time_base), AVSEEK_FLAG_BACKWARD);
    return entry ? toSeconds(entry->timestamp, s->time_base) : NAN;
}

}  // namespace media
