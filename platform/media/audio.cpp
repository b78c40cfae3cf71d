/*
 * Decodes one audio stream of a file and hands it to a sink as 16-bit PCM. Packets go from the
 * demuxer to the decoder, its frames to a resampler set up from the first of them, and each
 * converted piece straight to the sink. At the end the decoder has to be drained before the
 * resampler, since its last frames still pass through there.
 */
#include "platform/media/audio.h"

#include "platform/media/ffmpeg.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace media {

namespace {

// Converts frames to the wanted rate and channel count. It keeps a reference to the sink, which
// must outlive it.
class Resampling {
public:
    Resampling(int rate, int channels, const PcmSink& sink) : rate_(rate), channels_(channels), sink_(sink) {}

    void add(const AVFrame& frame) {
        // The first decoded frame tells the sample format, layout and rate to convert from, so the
        // resampler is made only now.
        if (!resampler_) start(frame);
        convert(frame.extended_data, frame.nb_samples);
    }

    void flush() {
        if (resampler_) convert(nullptr, 0);
    }

private:
    void start(const AVFrame& frame) {
        AVChannelLayout in{}, target{};
        // A file may give a channel count without saying which channels they are. The resampler
        // needs a real layout, so the usual one for the count is assumed: 2 channels become
        // stereo.
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, frame.ch_layout.nb_channels);
        else
            ffmpeg::check(av_channel_layout_copy(&in, &frame.ch_layout));
        av_channel_layout_default(&target, channels_);
        SwrContext* raw = nullptr;
        int made = swr_alloc_set_opts2(&raw, &target, AV_SAMPLE_FMT_S16, rate_, &in,
                                       static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&target);
        resampler_.reset(raw);
        ffmpeg::check(made);
        ffmpeg::check(swr_init(resampler_.get()));
    }

    void convert(const std::uint8_t* const* data, int count) {
        // An upper bound that includes samples the resampler still holds from earlier calls; the
        // real count comes from swr_convert.
        int room = ffmpeg::check(swr_get_out_samples(resampler_.get(), count));
        if (room == 0) return;
        // Reused from piece to piece: it grows to the largest frame once.
        piece_.resize(static_cast<size_t>(room) * channels_);
        std::uint8_t* target = reinterpret_cast<std::uint8_t*>(piece_.data());
        int made = ffmpeg::check(
            swr_convert(resampler_.get(), &target, room, const_cast<const std::uint8_t**>(data), count));
        // Counts are per channel: 1024 converted stereo samples are 2048 values in the span.
        // Nothing is passed on while the resampler is still filling up.
        if (made > 0) sink_(std::span<const std::int16_t>(piece_.data(), static_cast<size_t>(made) * channels_));
    }

    const int rate_, channels_;
    const PcmSink& sink_;
    std::vector<std::int16_t> piece_;
    ffmpeg::Resampler resampler_;
};

}  // namespace

AudioLength streamAudio(const std::string& path, int rate, int channels, const PcmSink& sink) {
    ffmpeg::Input input = ffmpeg::openInput(path);
    // Without an audio stream the result is negative, which check turns into a Failure.
    int index = ffmpeg::check(av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0));
    // The demuxer can then skip the packets of the other streams, which saves most of the reading
    // in a video file.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (static_cast<int>(i) != index) input->streams[i]->discard = AVDISCARD_ALL;
    ffmpeg::Codec codec = ffmpeg::openDecoder(*input->streams[index]);

    AudioLength length;
    length.sourceRate = codec->sample_rate;
    Resampling resampling(rate, channels, sink);
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    ffmpeg::FramePtr frame = ffmpeg::makeFrame();
    // A damaged packet is skipped, as players do; it is an error only when
    // nothing at all decodes.
    int firstError = 0;
    auto receive = [&] {
        for (;;) {
            int received = avcodec_receive_frame(codec.get(), frame.get());
            // Not errors: the decoder wants another packet, or it has been drained.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            if (received < 0) {
                if (!firstError) firstError = received;
                return;
            }
            // Counted before resampling, so the length is in the source's own rate.
            length.sourceFrames += frame->nb_samples;
            resampling.add(*frame);
            av_frame_unref(frame.get());
        }
    };
    for (;;) {
        int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF) break;
        ffmpeg::check(read);
        if (packet->stream_index == index) {
            int sent = avcodec_send_packet(codec.get(), packet.get());
            if (sent < 0 && !firstError) firstError = sent;
            // All waiting frames are taken after each packet, so the decoder has room for the next
            // one.
            receive();
        }
        av_packet_unref(packet.get());
    }
    // A null packet marks the end of the input and makes the decoder give out the frames it held
    // back.
    avcodec_send_packet(codec.get(), nullptr);
    receive();
    resampling.flush();
    // Errors beside decoded sound are passed over. A stream with neither frames nor errors returns
    // a length of 0 frames.
    if (length.sourceFrames == 0 && firstError) ffmpeg::fail(firstError);
    return length;
}

}  // namespace media
