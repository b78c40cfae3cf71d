/*
 * Gathers samples of any count into frames of the encoder's size and writes the resulting packets
 * to the file as they appear. Samples pass from append through pending_ to encode, which stamps
 * them, and then to send, which drains the encoder. A call to finish must come last, because it
 * encodes the remainder, flushes the encoder and writes the trailer.
 */
#include "platform/capture/aac_file.h"

#include <algorithm>
#include <new>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "platform/system/failure.h"

namespace capture {

namespace {

const std::string writeFailure = "couldn't write the recording";

}  // namespace

AacFile::AacFile(const std::string& path, int sampleRate, int bitRate)
    : frame_(av::ffmpeg::makeFrame()), packet_(av::ffmpeg::makePacket()) {
    av::prepare();
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) throw Failure("no AAC encoder", "capture", AVERROR_ENCODER_NOT_FOUND);
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) throw std::bad_alloc();
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder_->sample_rate = sampleRate;
    encoder_->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    encoder_->bit_rate = bitRate;
    encoder_->profile = FF_PROFILE_AAC_LOW;
    encoder_->time_base = {1, sampleRate};
    // MP4 keeps the codec's configuration in its header instead of in the packets, so the flag has
    // to be set before the encoder is opened.
    encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av::check(avcodec_open2(encoder_.get(), codec, nullptr), "couldn't start the AAC encoder");

    output_ = av::openOutput(path, "ipod");
    AVStream* stream = avformat_new_stream(output_.get(), nullptr);
    if (!stream) throw std::bad_alloc();
    av::check(avcodec_parameters_from_context(stream->codecpar, encoder_.get()), writeFailure);
    stream->time_base = encoder_->time_base;
    output_->flush_packets = 1;
    AVDictionary* options = nullptr;
    // An empty moov puts the header on disk before any sample, and fragments of 1000000
    // microseconds follow it.
    av_dict_set(&options, "movflags", "+empty_moov", 0);
    av_dict_set(&options, "frag_duration", "1000000", 0);
    int written = avformat_write_header(output_.get(), &options);
    // Freed before the result is checked, so a throw does not leak the options.
    av_dict_free(&options);
    av::check(written, writeFailure);
}

void AacFile::append(const float* samples, size_t count) {
    pending_.insert(pending_.end(), samples, samples + count);
    const size_t frameSize = static_cast<size_t>(encoder_->frame_size);
    size_t used = 0;
    // With a frame size of 1024, 2500 pending samples make two frames and leave 452 for the next
    // call. Erasing once after the loop avoids moving the rest for each frame.
    for (; pending_.size() - used >= frameSize; used += frameSize) encode(pending_.data() + used, encoder_->frame_size);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(used));
}

void AacFile::finish() {
    // The encoder takes a shorter last frame.
    if (!pending_.empty()) encode(pending_.data(), static_cast<int>(pending_.size()));
    pending_.clear();
    // The encoder may still hold packets, which must be written before the trailer.
    send(nullptr);
    av::check(av_write_trailer(output_.get()), writeFailure);
    output_.reset();
}

void AacFile::encode(const float* samples, int count) {
    frame_->format = encoder_->sample_fmt;
    frame_->sample_rate = encoder_->sample_rate;
    av::check(av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout), writeFailure);
    frame_->nb_samples = count;
    av::check(av_frame_get_buffer(frame_.get(), 0), writeFailure);
    std::copy_n(samples, count, reinterpret_cast<float*>(frame_->data[0]));
    // Timestamps count samples, matching the encoder's time base of 1/sampleRate: frames of 1024
    // start at 0, 1024, 2048.
    frame_->pts = samplesEncoded_;
    samplesEncoded_ += count;
    send(frame_.get());
    av_frame_unref(frame_.get());
}

// Hands the frame (nothing: the end) to the encoder and writes what comes out.
void AacFile::send(const AVFrame* frame) {
    av::check(avcodec_send_frame(encoder_.get(), frame), writeFailure);
    AVStream* stream = output_->streams[0];
    for (;;) {
        int received = avcodec_receive_packet(encoder_.get(), packet_.get());
        // EAGAIN means the encoder wants more input, and EOF that it is fully drained.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        av::check(received, writeFailure);
        // The muxer may have changed the stream's time base while writing the header.
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream->time_base);
        packet_->stream_index = 0;
        // This call takes over the packet's data and leaves it blank for the next receive.
        av::check(av_interleaved_write_frame(output_.get(), packet_.get()), writeFailure);
    }
}

}  // namespace capture
