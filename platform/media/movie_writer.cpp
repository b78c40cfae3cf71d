/*
 * Encodes pictures drawn on a BGRA canvas as H.264 and muxes them into a QuickTime file. append
 * converts the canvas to YUV 4:2:0, sends it with a 90 kHz pts, and records how long the previous
 * frame lasted, which its successor's time has just settled. Packets queue in State in the order
 * the encoder gives them, and writeWaiting releases them from the front as their durations become
 * known. finish comes last: it drains the encoder, makes up a duration for the final frame and
 * writes the trailer.
 */
#include "platform/media/movie_writer.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "platform/media/converter.h"
#include "platform/media/ffmpeg.h"
#include "platform/media/timestamps.h"

namespace media {

namespace {

// A 90 kHz clock keeps any source frame time within a tick.
constexpr AVRational clock90k{1, 90000};

std::int32_t fixed(double value, int fractionBits) {
    double scaled = std::round(value * (1 << fractionBits));
    return static_cast<std::int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

// The matrix is stored row by row as a b 0, c d 0, tx ty 1. The first two columns are 16.16 fixed
// point but the last is 2.30, hence 1 << 30 for its 1. A tx of 1080 is stored as 70778880.
void addDisplayMatrix(AVStream& stream, const Transform& t) {
    auto* matrix = static_cast<std::int32_t*>(av_malloc(9 * sizeof(std::int32_t)));
    if (!matrix) ffmpeg::fail(AVERROR(ENOMEM));
    const std::int32_t values[9] = {fixed(t.a, 16),  fixed(t.b, 16),  0, fixed(t.c, 16), fixed(t.d, 16),
                                    0,               fixed(t.tx, 16), fixed(t.ty, 16), 1 << 30};
    std::copy(values, values + 9, matrix);
    int added = av_stream_add_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, reinterpret_cast<std::uint8_t*>(matrix),
                                        9 * sizeof(std::int32_t));
    // On success the stream owns the matrix and frees it; on failure it is still ours to free.
    if (added < 0) {
        av_free(matrix);
        ffmpeg::fail(added);
    }
}

}  // namespace

struct MovieWriter::State {
    ffmpeg::Output output;
    AVStream* stream = nullptr;
    ffmpeg::Codec encoder;
    ffmpeg::FramePtr picture = ffmpeg::makeFrame();
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    cv::Mat canvas;
    Converter converter;
    // Below any finite time, so the first frame passes append's check, even at a negative time.
    double lastSeconds = -INFINITY;
    std::int64_t lastPts = AV_NOPTS_VALUE;
    std::int64_t lastDuration = 0;
    // Encoded packets wait here until the next frame's time gives their duration.
    std::deque<ffmpeg::PacketPtr> waiting;
    // Keyed by pts because packets may leave the encoder in decoding order, which differs from the
    // order of the frames' times once there are B-frames.
    std::map<std::int64_t, std::int64_t> durations;  // by pts
    bool finished = false;

    void receivePackets();
    void writeWaiting();
};

MovieWriter::MovieWriter(const std::string& path, int width, int height, const Transform& transform,
                         double frameRate)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.output = ffmpeg::openOutput(path, "mov");

    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264) ffmpeg::fail(AVERROR_ENCODER_NOT_FOUND);
    s.encoder.reset(avcodec_alloc_context3(x264));
    if (!s.encoder) ffmpeg::fail(AVERROR(ENOMEM));
    AVCodecContext& e = *s.encoder;
    e.width = width;
    e.height = height;
    e.pix_fmt = AV_PIX_FMT_YUV420P;
    e.time_base = clock90k;
    // Zero, negative, NaN and values from 1000 up fall back to 30. This guides rate control; the
    // frames' times come from their pts.
    e.framerate = av_d2q(frameRate > 0 && frameRate < 1000 ? frameRate : 30, 90000);
    e.bit_rate = bitRate;
    e.color_range = AVCOL_RANGE_MPEG;
    e.colorspace = AVCOL_SPC_BT709;
    e.color_primaries = AVCOL_PRI_BT709;
    e.color_trc = AVCOL_TRC_BT709;
    e.thread_count = 0;
    // Must be set before avcodec_open2: it puts the H.264 parameter sets into the codec's
    // extradata, where the movie's header takes them from, rather than into the packets.
    if (s.output->oformat->flags & AVFMT_GLOBALHEADER) e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ffmpeg::check(av_opt_set(e.priv_data, "preset", preset, 0));
    // x264's macroblock-tree rate control, on processors with AVX-512, reads
    // memory it never wrote: the same frames then encode differently from run
    // to run, as the heap holds whatever other threads left there. A matte
    // loses nothing visible without it.
    ffmpeg::check(av_opt_set(e.priv_data, "mbtree", "0", 0));
    ffmpeg::check(avcodec_open2(&e, x264, nullptr));

    s.stream = avformat_new_stream(s.output.get(), nullptr);
    if (!s.stream) ffmpeg::fail(AVERROR(ENOMEM));
    s.stream->time_base = clock90k;
    // Runs after avcodec_open2, which fills in the extradata copied here.
    ffmpeg::check(avcodec_parameters_from_context(s.stream->codecpar, &e));
    addDisplayMatrix(*s.stream, transform);

    // The stream's parameters and display matrix have to be in place by now. The muxer may replace
    // the stream's time base in this call, which is why writeWaiting rescales.
    ffmpeg::check(avformat_write_header(s.output.get(), nullptr));

    s.picture->format = AV_PIX_FMT_YUV420P;
    s.picture->width = width;
    s.picture->height = height;
    s.picture->color_range = AVCOL_RANGE_MPEG;
    s.picture->colorspace = AVCOL_SPC_BT709;
    // Allocates by the format and size set just above, so those must come first.
    ffmpeg::check(av_frame_get_buffer(s.picture.get(), 0));
    s.canvas.create(height, width, CV_8UC4);
    s.canvas.setTo(cv::Scalar(0, 0, 0, 255));
}

MovieWriter::~MovieWriter() = default;
MovieWriter::MovieWriter(MovieWriter&&) noexcept = default;
MovieWriter& MovieWriter::operator=(MovieWriter&&) noexcept = default;

int MovieWriter::width() const {
    return state_->encoder->width;
}

int MovieWriter::height() const {
    return state_->encoder->height;
}

cv::Mat& MovieWriter::canvas() {
    return state_->canvas;
}

bool MovieWriter::append(double seconds) {
    State& s = *state_;
    // Written as a negation so that a NaN time is refused too. A refused frame leaves the state
    // untouched.
    if (!(seconds > s.lastSeconds)) return false;
    std::int64_t pts = toTimestamp(seconds, clock90k);
    // Times less than a tick apart can land on the same pts, which the encoder and the muxer need
    // strictly increasing.
    if (s.lastPts != AV_NOPTS_VALUE && pts <= s.lastPts) return false;

    // The encoder may still hold the previous picture; only then is a new
    // buffer made.
    ffmpeg::check(av_frame_make_writable(s.picture.get()));
    const std::uint8_t* source[4] = {s.canvas.data};
    const int sourceStrides[4] = {static_cast<int>(s.canvas.step)};
    s.converter.convert({s.canvas.cols, s.canvas.rows, AV_PIX_FMT_BGRA, 1, SWS_CS_ITU709, s.canvas.cols,
                         s.canvas.rows, AV_PIX_FMT_YUV420P, 0, SWS_BILINEAR},
                        source, sourceStrides, s.picture->data, s.picture->linesize);
    s.picture->pts = pts;

    // This frame's time ends the previous one. With frames at 0 and 0.04 s the pts are 0 and 3600,
    // so durations[0] becomes 3600. Must run before lastPts is overwritten.
    if (s.lastPts != AV_NOPTS_VALUE) {
        s.lastDuration = pts - s.lastPts;
        s.durations[s.lastPts] = s.lastDuration;
    }
    s.lastPts = pts;
    s.lastSeconds = seconds;
    ffmpeg::check(avcodec_send_frame(s.encoder.get(), s.picture.get()));
    s.receivePackets();
    s.writeWaiting();
    return true;
}

// Empties the encoder into the queue. EAGAIN means it wants another frame first, EOF that a drain
// is complete; both end the loop normally. Moving the reference out leaves the shared packet blank
// for the next round.
void MovieWriter::State::receivePackets() {
    for (;;) {
        int received = avcodec_receive_packet(encoder.get(), packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        ffmpeg::check(received);
        ffmpeg::PacketPtr kept = ffmpeg::makePacket();
        av_packet_move_ref(kept.get(), packet.get());
        waiting.push_back(std::move(kept));
    }
}

// Stops at the first packet whose duration is unknown, even if later ones could go, so that the
// encoder's order is kept. For example, if pts 7200 comes out ahead of 3600, both wait until a
// frame after 7200 has been appended.
void MovieWriter::State::writeWaiting() {
    while (!waiting.empty()) {
        AVPacket& p = *waiting.front();
        auto known = durations.find(p.pts);
        if (known == durations.end()) return;
        p.duration = known->second;
        durations.erase(known);
        p.stream_index = stream->index;
        av_packet_rescale_ts(&p, encoder->time_base, stream->time_base);
        // Takes over the packet's data, leaving a blank packet for pop_front to free.
        ffmpeg::check(av_interleaved_write_frame(output.get(), &p));
        waiting.pop_front();
    }
}

// A second call does nothing, also after one that threw, since the flag is set first. No append
// may follow: the null frame puts the encoder into draining, after which it accepts no more
// frames.
void MovieWriter::finish() {
    State& s = *state_;
    if (s.finished) return;
    s.finished = true;
    ffmpeg::check(avcodec_send_frame(s.encoder.get(), nullptr));
    s.receivePackets();
    // The last frame lasts as long as the one before it; a lone frame a 30th of a second.
    if (s.lastPts != AV_NOPTS_VALUE)
        s.durations[s.lastPts] = s.lastDuration > 0 ? s.lastDuration : clock90k.den / 30;
    // Now the last pts has a duration as well, so the queue can empty before the trailer is
    // written.
    s.writeWaiting();
    ffmpeg::check(av_write_trailer(s.output.get()));
    ffmpeg::check(avio_closep(&s.output->pb));
}

}  // namespace media
