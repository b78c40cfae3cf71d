/*
 * Records from a camera that the desktop portal hands out as a PipeWire connection.
 * openPipeWireCamera gets the descriptor and builds a PipeWireSource, whose constructor offers the
 * picture formats and blocks until one is agreed or it gives up. From then on PipeWire's loop
 * thread copies pictures into a short queue, and the caller's thread empties it through deliver.
 * The loop's lock covers negotiation, mutex_ covers the queue, and stopped_ is written under both.
 * Size, rate and format stay fixed once the constructor returns, so the getters read them without
 * a lock.
 */
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unistd.h>

extern "C" {
#include <libavutil/imgutils.h>
}

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include "platform/capture/av.h"
#include "platform/capture/camera_portal.h"
#include "platform/capture/frame_source.h"
#include "platform/capture/pipewire_cameras.h"
#include "platform/system/failure.h"

namespace capture {

namespace {

constexpr AVRational microseconds{1, 1000000};
constexpr AVRational fallbackRate{30, 1};
constexpr auto negotiationTimeout = std::chrono::seconds(5);
// The longest deliver waits on an empty queue before it returns with nothing, which gives its
// caller control back.
constexpr auto idleWait = std::chrono::milliseconds(5);
// Frames waiting for the encoder; a slower encoder drops the oldest.
constexpr size_t queueLimit = 8;
const std::string cameraFailure = "the camera stopped";

struct Format {
    spa_video_format spa;
    AVPixelFormat av;
};

// What the camera may send, in the order it is preferred.
constexpr Format formats[] = {
    {SPA_VIDEO_FORMAT_I420, AV_PIX_FMT_YUV420P}, {SPA_VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12},
    {SPA_VIDEO_FORMAT_YUY2, AV_PIX_FMT_YUYV422}, {SPA_VIDEO_FORMAT_UYVY, AV_PIX_FMT_UYVY422},
    {SPA_VIDEO_FORMAT_RGBx, AV_PIX_FMT_RGB0},    {SPA_VIDEO_FORMAT_BGRx, AV_PIX_FMT_BGR0},
    {SPA_VIDEO_FORMAT_RGBA, AV_PIX_FMT_RGBA},    {SPA_VIDEO_FORMAT_BGRA, AV_PIX_FMT_BGRA},
    {SPA_VIDEO_FORMAT_RGB, AV_PIX_FMT_RGB24},    {SPA_VIDEO_FORMAT_BGR, AV_PIX_FMT_BGR24},
};

AVPixelFormat avFormat(spa_video_format format) {
    for (const Format& f : formats)
        if (f.spa == format) return f.av;
    // Covers both a format that was never offered and, through onParamChanged, a stream that has
    // none.
    return AV_PIX_FMT_NONE;
}

// Where each plane of a picture starts and its line length, given the first
// plane's stride: PipeWire packs the planes of one buffer block one after
// another, the chroma planes of I420 at half stride.
void planesOf(AVPixelFormat format, uint8_t* data, int stride, int height, uint8_t* planes[4], int lines[4]) {
    planes[0] = data;
    lines[0] = stride;
    // For I420 at 640x480 with stride 640, the second plane starts at byte 307200 and the third at
    // 384000, each with 320-byte lines.
    if (format == AV_PIX_FMT_YUV420P) {
        lines[1] = lines[2] = stride / 2;
        planes[1] = data + stride * height;
        planes[2] = planes[1] + lines[1] * ((height + 1) / 2);
    } else if (format == AV_PIX_FMT_NV12) {
        lines[1] = stride;
        planes[1] = data + stride * height;
    }
}

// The bytes planesOf reaches.
size_t bytesOf(AVPixelFormat format, int stride, int height) {
    const size_t luma = static_cast<size_t>(stride) * height;
    // Chroma has half as many lines, rounded up: 481 lines of luma need 241 of chroma. planesOf
    // rounds the same way, and the two must agree or the size check in copyFrame stops matching
    // what is read.
    const size_t chromaLines = static_cast<size_t>(height + 1) / 2;
    if (format == AV_PIX_FMT_YUV420P) return luma + 2 * static_cast<size_t>(stride / 2) * chromaLines;
    if (format == AV_PIX_FMT_NV12) return luma + static_cast<size_t>(stride) * chromaLines;
    return luma;
}

class PipeWireSource final : public FrameSource {
public:
    PipeWireSource(int fd, const PipeWireInput& input);
    ~PipeWireSource() override;

    int width() const override { return width_; }
    int height() const override { return height_; }
    AVRational sampleAspectRatio() const override { return {1, 1}; }
    AVRational rate() const override { return rate_; }
    AVRational timeBase() const override { return microseconds; }
    void deliver(const std::function<void(AVFrame*)>& take) override;

private:
    static void onStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error);
    static void onParamChanged(void* data, uint32_t id, const spa_pod* param);
    static void onProcess(void* data);
    void copyFrame(const spa_buffer& buffer);
    void release();

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};

    // Set on the PipeWire thread, under the loop's lock, before the session
    // starts reading.
    int width_ = 0, height_ = 0;
    AVRational rate_ = fallbackRate;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    bool negotiated_ = false;
    // Turns false when the format is cleared or changed and true again if the first one returns.
    // Only the loop thread touches it after negotiation.
    bool usable_ = false;  // the stream's format is still the negotiated one

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<av::ffmpeg::FramePtr> frames_;
    // Once set it stays set: a source that has stopped does not resume.
    bool stopped_ = false;
};

PipeWireSource::PipeWireSource(int fd, const PipeWireInput& input) {
    loop_ = pw_thread_loop_new("vantry-camera", nullptr);
    context_ = loop_ ? pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0) : nullptr;
    if (!context_) {
        // pw_context_connect_fd takes the descriptor over, even when it fails. This is the one
        // path that ends before that call, so it is closed by hand here.
        close(fd);
        release();
        throw Failure("couldn't start PipeWire", "capture", 1);
    }
    // The lock is held from before the thread starts, so no callback runs on a half-built object;
    // the timed wait below is what lets them in.
    pw_thread_loop_lock(loop_);
    pw_thread_loop_start(loop_);
    core_ = pw_context_connect_fd(context_, fd, nullptr, 0);
    if (core_) {
        pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                 PW_KEY_MEDIA_ROLE, "Camera", nullptr);
        // Without a node name no target is set, and the choice of camera is left to PipeWire.
        if (!input.node.empty()) pw_properties_set(props, PW_KEY_TARGET_OBJECT, input.node.c_str());
        stream_ = pw_stream_new(core_, "vantry-camera", props);
    }
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = onStateChanged;
        e.param_changed = onParamChanged;
        e.process = onProcess;
        return e;
    }();
    bool connected = false;
    if (stream_) {
        pw_stream_add_listener(stream_, &listener_, &events, this);
        // The finished format description lies inside this buffer, so it has to live until
        // pw_stream_connect has returned.
        uint8_t storage[2048];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        spa_pod_frame frame;
        spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
        spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
        spa_pod_frame choice;
        spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Enum, 0);
        // The first value of an enum choice is its default and the alternatives follow, which is
        // why the first format is written twice.
        spa_pod_builder_id(&builder, formats[0].spa);
        for (const Format& f : formats) spa_pod_builder_id(&builder, f.spa);
        spa_pod_builder_pop(&builder, &choice);
        const spa_rectangle smallest{1, 1}, largest{8192, 8192}, preferred{1280, 720};
        // A slowest rate of 0/1 also admits cameras with a variable rate; onParamChanged then
        // keeps the fallback of 30/1.
        const spa_fraction slowest{0, 1}, fastest{1000, 1}, usual{30, 1};
        spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_size,
                            SPA_POD_CHOICE_RANGE_Rectangle(&preferred, &smallest, &largest), SPA_FORMAT_VIDEO_framerate,
                            SPA_POD_CHOICE_RANGE_Fraction(&usual, &slowest, &fastest), 0);
        const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame))};
        // MAP_BUFFERS gives copyFrame a pointer it can read. RT_PROCESS is not requested, so
        // onProcess runs on the loop thread like the other callbacks and can read the format
        // without a lock.
        connected = pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
                                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                                   PW_STREAM_FLAG_MAP_BUFFERS),
                                      params, 1) == 0;
    }
    // The format comes once PipeWire has linked the camera to this stream.
    const auto deadline = std::chrono::steady_clock::now() + negotiationTimeout;
    // Each wait releases the loop's lock for up to a second, or until a callback signals. The
    // conditions are then checked again, so an early failure ends the wait before the five seconds
    // are up.
    while (connected && !negotiated_ && !stopped_ && std::chrono::steady_clock::now() < deadline)
        pw_thread_loop_timed_wait(loop_, 1);
    const bool ready = negotiated_ && !stopped_;
    // The loop must be unlocked before release, because pw_thread_loop_stop joins a thread that
    // may need this lock to finish.
    pw_thread_loop_unlock(loop_);
    if (!ready) {
        // A constructor that throws gets no destructor call, so the cleanup has to be explicit.
        release();
        throw Failure("the camera did not start", "capture", 1);
    }
}

PipeWireSource::~PipeWireSource() { release(); }

// The loop thread stops first, so nothing calls back while the rest goes.
void PipeWireSource::release() {
    // Each pointer may still be null when construction failed part way. The stream, core and
    // context run on the loop, so it is destroyed last.
    if (loop_) pw_thread_loop_stop(loop_);
    if (stream_) pw_stream_destroy(stream_);
    if (core_) pw_core_disconnect(core_);
    if (context_) pw_context_destroy(context_);
    if (loop_) pw_thread_loop_destroy(loop_);
}

void PipeWireSource::onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto& camera = *static_cast<PipeWireSource*>(data);
    if (state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED) return;
    {
        // deliver reads the flag under mutex_ and the constructor reads it under the loop's lock,
        // which this callback already holds. Both may be waiting, hence the two wake-ups below.
        std::lock_guard lock(camera.mutex_);
        camera.stopped_ = true;
    }
    camera.arrived_.notify_all();
    pw_thread_loop_signal(camera.loop_, false);
}

void PipeWireSource::onParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto& camera = *static_cast<PipeWireSource*>(data);
    if (id != SPA_PARAM_Format) return;
    uint32_t mediaType = 0, mediaSubtype = 0;
    spa_video_info_raw info{};
    // A null param means the format was cleared. It leaves the size at zero and the format at
    // none, so it never counts as negotiated.
    const bool raw = param && spa_format_parse(param, &mediaType, &mediaSubtype) >= 0 &&
                     mediaType == SPA_MEDIA_TYPE_video && mediaSubtype == SPA_MEDIA_SUBTYPE_raw &&
                     spa_format_video_raw_parse(param, &info) >= 0;
    const AVPixelFormat format = raw ? avFormat(info.format) : AV_PIX_FMT_NONE;
    const int width = static_cast<int>(info.size.width), height = static_cast<int>(info.size.height);
    if (camera.negotiated_) {
        // The movie keeps its first picture format and size: frames in
        // another are left out.
        camera.usable_ = format == camera.format_ && width == camera.width_ && height == camera.height_;
        return;
    }
    // An unusable first format is passed over without a signal, and the constructor goes on
    // waiting for a better one until its deadline.
    if (format == AV_PIX_FMT_NONE || width <= 0 || height <= 0) return;
    camera.format_ = format;
    camera.width_ = width;
    camera.height_ = height;
    if (info.framerate.num > 0 && info.framerate.denom > 0)
        camera.rate_ = {static_cast<int>(info.framerate.num), static_cast<int>(info.framerate.denom)};
    camera.negotiated_ = camera.usable_ = true;
    pw_thread_loop_signal(camera.loop_, false);
}

void PipeWireSource::onProcess(void* data) {
    auto& camera = *static_cast<PipeWireSource*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(camera.stream_);
    if (!buffer) return;
    camera.copyFrame(*buffer->buffer);
    // The buffer is returned even when copyFrame skipped the picture; a stream that keeps its
    // buffers soon has none left to fill.
    pw_stream_queue_buffer(camera.stream_, buffer);
}

// The buffer goes back to the camera at once: the picture is copied out.
void PipeWireSource::copyFrame(const spa_buffer& buffer) {
    if (buffer.n_datas < 1 || !usable_) return;
    const spa_data& block = buffer.datas[0];
    if (!block.data || !block.chunk || block.chunk->size == 0) return;
    // Where the camera reports no positive stride, lines are taken as tightly packed: 1280 pixels
    // of YUY2 give 2560 bytes.
    const int stride = block.chunk->stride > 0 ? block.chunk->stride : av_image_get_linesize(format_, width_, 0);
    // The offset is defined modulo the block's size, so it is wrapped before being used as a
    // position.
    const size_t offset = block.chunk->offset % block.maxsize;
    if (offset + bytesOf(format_, stride, height_) > block.maxsize) return;  // a short buffer: no picture to trust
    uint8_t* planes[4] = {};
    int lines[4] = {};
    planesOf(format_, static_cast<uint8_t*>(block.data) + offset, stride, height_, planes, lines);

    av::ffmpeg::FramePtr frame = av::ffmpeg::makeFrame();
    frame->format = format_;
    frame->width = width_;
    frame->height = height_;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return;
    // The new frame's lines may be padded for alignment, so the copy goes line by line with both
    // strides.
    av_image_copy(frame->data, frame->linesize, const_cast<const uint8_t**>(planes), lines, format_, width_, height_);
    // Arrival time: PipeWire 0.3.65 gives a stream no clock of its own here.
    frame->best_effort_timestamp = std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count();
    {
        std::lock_guard lock(mutex_);
        // With eight frames waiting, the ninth pushes out the first, so memory stays bounded and
        // the newest pictures survive.
        if (frames_.size() == queueLimit) frames_.pop_front();
        frames_.push_back(std::move(frame));
    }
    arrived_.notify_one();
}

void PipeWireSource::deliver(const std::function<void(AVFrame*)>& take) {
    std::deque<av::ffmpeg::FramePtr> ready;
    {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, idleWait, [this] { return !frames_.empty() || stopped_; });
        // Frames queued before the stop are still delivered; the failure is thrown by a later call
        // that finds the queue empty.
        if (frames_.empty() && stopped_) throw Failure(cameraFailure, "capture", 1);
        // The whole queue is taken in one swap, so take runs outside the lock and slow encoding
        // does not hold up the PipeWire thread. The frames are released when this call ends.
        ready.swap(frames_);
    }
    for (av::ffmpeg::FramePtr& frame : ready) take(frame.get());
}

}  // namespace

std::unique_ptr<FrameSource> openPipeWireCamera(const PipeWireInput& input) {
    av::prepare();  // the encoder's log stays off stderr too
    // libpipewire has to be initialised before the constructor makes its first call.
    preparePipeWire();
    const int fd = portal::Portal().openPipeWireRemote();
    if (fd < 0) throw Failure("the portal gave no camera connection", "capture", 1);
    return std::make_unique<PipeWireSource>(fd, input);
}

}  // namespace capture
