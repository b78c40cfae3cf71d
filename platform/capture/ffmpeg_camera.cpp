/*
 * Reads a camera through an FFmpeg input and decodes its packets into frames. The constructor
 * opens input and decoder or throws, so a finished object is ready to deliver. Each deliver call
 * then reads at most one packet and passes the frames it yields to the callback. The input is
 * opened non-blocking, so a caller looping over deliver gets control back regularly and can check
 * whether to stop.
 */
#include <chrono>
#include <new>
#include <thread>

#include "platform/capture/av.h"
#include "platform/capture/frame_source.h"
#include "platform/system/failure.h"

namespace capture {

namespace {

constexpr AVRational fallbackRate{30, 1};
constexpr auto idleWait = std::chrono::milliseconds(5);
const std::string cameraFailure = "the camera stopped";

class FfmpegCamera final : public FrameSource {
public:
    explicit FfmpegCamera(const CameraInput& description);

    int width() const override { return stream().codecpar->width; }
    int height() const override { return stream().codecpar->height; }
    AVRational sampleAspectRatio() const override { return stream().codecpar->sample_aspect_ratio; }
    AVRational rate() const override;
    AVRational timeBase() const override { return stream().time_base; }
    void deliver(const std::function<void(AVFrame*)>& take) override;

private:
    // Valid once the constructor has set both input_ and videoIndex_.
    const AVStream& stream() const { return *input_->streams[videoIndex_]; }

    av::ffmpeg::Input input_;
    int videoIndex_ = -1;
    av::ffmpeg::Codec decoder_;
    av::ffmpeg::FramePtr decoded_ = av::ffmpeg::makeFrame();
    av::ffmpeg::PacketPtr packet_ = av::ffmpeg::makePacket();
};

FfmpegCamera::FfmpegCamera(const CameraInput& description) {
    av::prepare();
    const std::string what = "couldn't open " + description.url;
    const AVInputFormat* format = av_find_input_format(description.format.c_str());
    if (!format) throw Failure(what + ": no input format " + description.format, "capture", AVERROR_DEMUXER_NOT_FOUND);
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : description.options) av_dict_set(&options, key.c_str(), value.c_str(), 0);
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw std::bad_alloc();
    // A camera that delivers nothing must not hold up a stop.
    raw->flags |= AVFMT_FLAG_NONBLOCK;
    // On failure this frees the context itself, so input_ takes ownership only after the check.
    int opened = avformat_open_input(&raw, description.url.c_str(), format, &options);
    // Options the input did not recognise are still in the dictionary and are dropped here without
    // an error.
    av_dict_free(&options);
    av::check(opened, what);
    input_.reset(raw);
    videoIndex_ = av::check(av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0), what);

    const AVCodecParameters& parameters = *stream().codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec) throw Failure(what + ": no decoder", "capture", AVERROR_DECODER_NOT_FOUND);
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) throw std::bad_alloc();
    av::check(avcodec_parameters_to_context(decoder_.get(), &parameters), what);
    // Tells the decoder the unit of the packets' timestamps, the same one timeBase() reports for
    // the frames.
    decoder_->pkt_timebase = stream().time_base;
    av::check(avcodec_open2(decoder_.get(), codec, nullptr), what);
}

// A rate with a zero part means unknown and is passed over. The result is therefore always
// positive, which the session relies on when it inverts the rate to get a frame's duration.
AVRational FfmpegCamera::rate() const {
    const AVStream& s = stream();
    if (s.avg_frame_rate.num > 0 && s.avg_frame_rate.den > 0) return s.avg_frame_rate;
    if (s.r_frame_rate.num > 0 && s.r_frame_rate.den > 0) return s.r_frame_rate;
    return fallbackRate;
}

void FfmpegCamera::deliver(const std::function<void(AVFrame*)>& take) {
    int read = av_read_frame(input_.get(), packet_.get());
    // Nothing has arrived yet. The short sleep keeps the caller's loop from spinning at full load.
    if (read == AVERROR(EAGAIN)) {
        std::this_thread::sleep_for(idleWait);
        return;
    }
    // Other read errors, the end of the input included, end the recording.
    av::check(read, cameraFailure);
    const bool video = packet_->stream_index == videoIndex_;
    int sent = video ? avcodec_send_packet(decoder_.get(), packet_.get()) : 0;
    // Placed before the returns below so the packet is released on each path; the decoder keeps
    // its own reference to what it needs.
    av_packet_unref(packet_.get());
    if (!video || sent == AVERROR_INVALIDDATA) return;  // a damaged frame from the camera: skip it
    av::check(sent, cameraFailure);
    // One packet may yield no frame or several. EAGAIN means the decoder wants another packet, and
    // a picture found damaged at this stage is skipped without giving up on the rest.
    for (;;) {
        int received = avcodec_receive_frame(decoder_.get(), decoded_.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        if (received == AVERROR_INVALIDDATA) continue;
        av::check(received, cameraFailure);
        take(decoded_.get());
        // The picture is lent for the length of the callback, which must copy whatever it wants to
        // keep.
        av_frame_unref(decoded_.get());
    }
}

}  // namespace

std::unique_ptr<FrameSource> openFfmpegCamera(const CameraInput& input) {
    return std::make_unique<FfmpegCamera>(input);
}

}  // namespace capture
