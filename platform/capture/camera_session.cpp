/*
 * Records a camera on a thread of its own: decoded frames are placed on the movie's timeline,
 * scaled to YUV 4:2:0, encoded as H.264 and written to a fragmented movie, which is remuxed in
 * place at the end. The calls go addInput, addOutput, startRecording, because the encoder takes
 * its size and rate from the open source and the thread needs both. Once the thread runs, pausing,
 * stopping and counting go through atomics. Errors on the thread are collected and reach the
 * delegate in its final call.
 */
#include "platform/capture/camera_session.h"

#include <atomic>
#include <filesystem>
#include <new>

extern "C" {
#include <libavutil/opt.h>
}

#include "platform/capture/av.h"
#include "platform/capture/frame_source.h"
#include "platform/capture/remux.h"
#include "platform/capture/timeline.h"
#include "platform/system/failure.h"

namespace capture {

namespace {

// At 30 frames a second one frame lasts 3000 of these units.
constexpr AVRational movieTimeBase{1, 90000};
constexpr int64_t keyframeEvery = 2 * 90000;  // in movieTimeBase
const std::string cameraFailure = "the camera stopped";
const std::string writeFailure = "couldn't write the movie";

}  // namespace

// Set up on the caller's thread, then used by the recording thread, which shares just the atomics
// with other threads while it runs.
struct CameraSession::Parts {
    std::unique_ptr<FrameSource> source;
    av::ffmpeg::Codec encoder;
    av::ffmpeg::Scaler scaler;
    av::ffmpeg::Output movie;
    av::ffmpeg::FramePtr scaled = av::ffmpeg::makeFrame();
    av::ffmpeg::PacketPtr moviePacket = av::ffmpeg::makePacket();
    Timeline timeline;
    // In the camera's time base and updated for dropped frames too, whereas lastPts is in movie
    // time and covers kept frames only.
    int64_t lastCaptureTime = AV_NOPTS_VALUE;
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t nextKeyframe = 0;
    RecordingDelegate* delegate = nullptr;
    std::atomic<bool> paused{false}, stopping{false};
    std::atomic<int64_t> written{0};

    AVRational rate{};  // the camera's nominal one, kept past the camera's release

    void record(const std::string& path);
    void openMovie(const std::string& path);
    void readCamera();
    void take(AVFrame* frame);
    void encode(const AVFrame* frame);
};

CameraSession::CameraSession() : parts_(std::make_unique<Parts>()) {}

// Joins before parts_ goes away, as the thread works on it and destroying a joinable std::thread
// ends the process. The delegate may still be called here, so it must outlive the session.
CameraSession::~CameraSession() {
    if (thread_.joinable()) {
        stopRecording();
        thread_.join();
    }
}

void CameraSession::addInput(const CameraInput& input) { parts_->source = openFfmpegCamera(input); }

void CameraSession::addInput(const PipeWireInput& input) { parts_->source = openPipeWireCamera(input); }

void CameraSession::addOutput() {
    Parts& p = *parts_;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) throw Failure("no H.264 encoder", "capture", AVERROR_ENCODER_NOT_FOUND);
    p.encoder.reset(avcodec_alloc_context3(codec));
    if (!p.encoder) throw std::bad_alloc();
    AVCodecContext& encoder = *p.encoder;
    p.rate = p.source->rate();
    encoder.width = p.source->width();
    encoder.height = p.source->height();
    encoder.sample_aspect_ratio = p.source->sampleAspectRatio();
    encoder.pix_fmt = AV_PIX_FMT_YUV420P;
    encoder.color_range = AVCOL_RANGE_MPEG;
    encoder.time_base = movieTimeBase;
    encoder.framerate = p.rate;
    // Keyframes are forced every two seconds of movie time; this only bounds
    // the distance should the camera's timestamps stall.
    encoder.gop_size = 10 * static_cast<int>(av_q2d(p.rate) + 0.5);
    // Without B-frames, packets leave the encoder in presentation order.
    encoder.max_b_frames = 0;
    // Puts the H.264 parameter sets into the codec's extradata, which openMovie copies into the
    // track; the MOV header needs them there.
    encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "superfast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "crf", "23", 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    av_dict_set(&options, "x264-params", "scenecut=0", 0);
    int opened = avcodec_open2(&encoder, codec, &options);
    av_dict_free(&options);
    av::check(opened, "couldn't start the H.264 encoder");

    // av_frame_get_buffer sizes the planes from these three fields, so they come first.
    p.scaled->format = encoder.pix_fmt;
    p.scaled->width = encoder.width;
    p.scaled->height = encoder.height;
    av::check(av_frame_get_buffer(p.scaled.get(), 0), "couldn't start the H.264 encoder");
}

void CameraSession::startRecording(const std::string& path, RecordingDelegate& delegate) {
    // Stored before the thread starts, so the thread is sure to see it. The path is copied into
    // the lambda, but the delegate is only referenced.
    parts_->delegate = &delegate;
    thread_ = std::thread([this, path] { parts_->record(path); });
}

void CameraSession::pauseRecording() { parts_->paused = true; }

void CameraSession::resumeRecording() { parts_->paused = false; }

void CameraSession::stopRecording() { parts_->stopping = true; }

int64_t CameraSession::framesWritten() const { return parts_->written; }

// The whole life of the recording thread. Steps run through attempt, because an exception leaving
// a thread would end the process. The first failure is the one reported, and the closing steps
// still run after it.
void CameraSession::Parts::record(const std::string& path) {
    std::optional<std::string> failure;
    auto attempt = [&failure](const auto& step) {
        try {
            step();
        } catch (const std::exception& e) {
            if (!failure) failure = e.what();
        }
    };
    attempt([&] {
        openMovie(path);
        readCamera();
    });
    // Done before flushing and remuxing, which can take a while and need nothing from the camera.
    source.reset();  // the camera is free again
    // openMovie sets movie only after the header is written, so no trailer goes to a file without
    // one.
    const bool created = movie != nullptr;
    if (created) {
        // Each step on its own: the trailer completes whatever was written.
        attempt([&] { encode(nullptr); });
        attempt([&] { av::check(av_write_trailer(movie.get()), writeFailure); });
        movie.reset();
    }
    if (written == 0) {
        // A movie without frames is no recording.
        std::error_code ignored;
        if (created) std::filesystem::remove(path, ignored);
        if (!failure) failure = "the recording ended before the camera delivered a frame";
    } else {
        attempt([&] { remuxInPlace(path, "mov"); });
    }
    delegate->recordingFinished(failure);
}

void CameraSession::Parts::openMovie(const std::string& path) {
    av::ffmpeg::Output opened = av::openOutput(path, "mov");
    AVStream* track = avformat_new_stream(opened.get(), nullptr);
    if (!track) throw std::bad_alloc();
    av::check(avcodec_parameters_from_context(track->codecpar, encoder.get()), writeFailure);
    // A request: writing the header may settle on another unit, which is why encode rescales to
    // the track's.
    track->time_base = encoder->time_base;
    // Hands data to the file as packets are written instead of leaving it in FFmpeg's buffer,
    // where a killed process would lose it.
    opened->flush_packets = 1;
    AVDictionary* options = nullptr;
    // Each keyframe starts a new fragment, and the index at the front is written without samples,
    // so the file can be read before its trailer exists. frag_duration is in microseconds: 2
    // seconds, the same as the keyframe spacing.
    av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov", 0);
    av_dict_set(&options, "frag_duration", "2000000", 0);
    int header = avformat_write_header(opened.get(), &options);
    av_dict_free(&options);
    av::check(header, writeFailure);
    movie = std::move(opened);
}

void CameraSession::Parts::readCamera() {
    while (!stopping) source->deliver([this](AVFrame* frame) { take(frame); });
}

void CameraSession::Parts::take(AVFrame* frame) {
    const AVRational cameraTimeBase = source->timeBase();
    int64_t captureTime = frame->best_effort_timestamp;
    // A frame without a timestamp is put one nominal frame after the last: at 30 frames a second
    // in a microsecond time base, 33333 later. The very first gets 0.
    if (captureTime == AV_NOPTS_VALUE)
        captureTime = lastCaptureTime == AV_NOPTS_VALUE
                          ? 0
                          : lastCaptureTime + av_rescale_q(1, av_inv_q(rate), cameraTimeBase);
    lastCaptureTime = captureTime;
    std::optional<int64_t> placed = timeline.place(captureTime, paused);
    if (!placed) return;

    int64_t pts = av_rescale_q(*placed, cameraTimeBase, movieTimeBase);
    // The muxer needs rising timestamps. A frame that lands on or before its predecessor is
    // nudged: after 6000, another 6000 becomes 6001.
    if (lastPts != AV_NOPTS_VALUE && pts <= lastPts) pts = lastPts + 1;
    lastPts = pts;

    // The encoder may still hold the previous picture's buffer; this gives the frame a fresh one
    // in that case instead of overwriting it.
    av::check(av_frame_make_writable(scaled.get()), writeFailure);
    // Takes over the old context and returns it if the picture format is unchanged, or frees it
    // and builds another, hence release(). The camera's size may change midway; the movie's does
    // not.
    scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format), scaled->width, scaled->height,
                                      AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) throw Failure(cameraFailure + ": unsupported picture format", "capture", 0);
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, scaled->data, scaled->linesize);
    scaled->pts = pts;
    // The frame is reused, so the keyframe request of an earlier picture has to be cleared.
    scaled->pict_type = AV_PICTURE_TYPE_NONE;
    // The first frame, at 0, is a keyframe and the next is due at 180000. The due time counts from
    // the actual keyframe: one at 181000 puts the next at 361000.
    if (pts >= nextKeyframe) {
        scaled->pict_type = AV_PICTURE_TYPE_I;
        nextKeyframe = pts + keyframeEvery;
    }
    encode(scaled.get());
}

// Hands the frame (nothing: the end) to the encoder and writes what comes out.
void CameraSession::Parts::encode(const AVFrame* frame) {
    av::check(avcodec_send_frame(encoder.get(), frame), writeFailure);
    AVStream* track = movie->streams[0];
    for (;;) {
        int received = avcodec_receive_packet(encoder.get(), moviePacket.get());
        // Either the encoder wants another frame or, after the null frame, it is empty. Draining
        // this far each time leaves it ready to accept the next send.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        av::check(received, writeFailure);
        // FFmpeg 5.1 frames carry no duration: give each its nominal one.
        moviePacket->duration = av_rescale_q(1, av_inv_q(rate), encoder->time_base);
        av_packet_rescale_ts(moviePacket.get(), encoder->time_base, track->time_base);
        moviePacket->stream_index = 0;
        // Takes over the packet's data and leaves it blank for the next round. The count rises
        // only after a successful write, so recordingStarted fires once, with a frame handed to
        // the muxer.
        av::check(av_interleaved_write_frame(movie.get(), moviePacket.get()), writeFailure);
        if (++written == 1) delegate->recordingStarted();
    }
}

}  // namespace capture
