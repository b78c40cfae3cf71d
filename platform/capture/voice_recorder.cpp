/*
 * Records from the sound server into an AAC file, on a thread that runs the libpulse main loop.
 * record() connects on the caller's thread and starts that thread; libpulse then calls onRead, and
 * take() feeds each piece to the meter and the file. stop() tells the thread how many samples to
 * wait for, joins it, and only then finishes and remuxes the file. The atomics carry the level and
 * the stop and failure flags between the threads.
 */
#include "platform/capture/voice_recorder.h"

#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <chrono>
#include <limits>

#include "platform/capture/pulse_connection.h"
#include "platform/capture/remux.h"
#include "platform/system/failure.h"

namespace capture {

namespace {

constexpr std::chrono::milliseconds serverTimeout{5000};
// How long a stop waits for the sound that was captured before it to arrive.
constexpr std::chrono::milliseconds drainTimeout{500};
constexpr size_t meterWindow = VoiceRecorder::sampleRate / 10;  // 100 ms
// Small fragments keep the meter current.
constexpr uint32_t fragmentBytes = VoiceRecorder::sampleRate / 50 * sizeof(float);  // 20 ms

// A stream that failed or ended counts as settled too, so a refused connection ends the wait at
// once instead of using up the timeout; the caller must still check for READY.
bool settled(pa_stream_state_t state) { return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state); }

}  // namespace

VoiceRecorder::VoiceRecorder(const std::string& path)
    : path_(path),
      file_(path, sampleRate, bitRate),
      meter_(meterWindow),
      power_(-std::numeric_limits<float>::infinity()) {}

VoiceRecorder::~VoiceRecorder() {
    // A recorder dropped in mid-recording still completes its file, though the failure text is
    // lost. After an earlier stop() the thread is no longer joinable and this is skipped.
    if (thread_.joinable()) stop();
    // Released here because the members, the connection with its context among them, are destroyed
    // after this body.
    if (stream_) pa_stream_unref(stream_);
}

void VoiceRecorder::record() {
    connection_ = std::make_unique<PulseConnection>("vantry-camera", serverTimeout);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, sampleRate, 1};
    stream_ = pa_stream_new(connection_->context(), "voice", &spec, nullptr);
    if (!stream_) throw Failure(connection_->errorText(), "capture", 0);
    pa_stream_set_read_callback(stream_, &VoiceRecorder::onRead, this);
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<uint32_t>(-1);
    // 48000 / 50 = 960 samples of 4 bytes, so 3840 bytes a fragment.
    buffer.fragsize = fragmentBytes;
    if (pa_stream_connect_record(stream_, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY) < 0)
        throw Failure(connection_->errorText(), "capture", 0);
    if (!connection_->runUntil([this] { return settled(pa_stream_get_state(stream_)); }, serverTimeout))
        throw Failure("the sound server did not answer", "capture", 0);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) throw Failure(connection_->errorText(), "capture", 0);
    started_ = std::chrono::steady_clock::now();
    // Started last: until here the caller's thread runs the main loop, and from here the capture
    // thread does.
    thread_ = std::thread([this] { capture(); });
}

bool VoiceRecorder::broken() const { return pa_stream_get_state(stream_) != PA_STREAM_READY; }

void VoiceRecorder::capture() {
    while (!stopping_ && !failed_)
        if (pa_mainloop_iterate(connection_->loop(), 1, nullptr) < 0 || broken()) failed_ = true;
    // The sound up to the stop is still on its way from the server.
    if (!failed_) connection_->runUntil([this] { return failed_ || broken() || samples_ >= wanted_; }, drainTimeout);
    if (!failed_ && broken()) failed_ = true;
    if (failed_ && !failure_) failure_ = "the microphone stopped: " + connection_->errorText();
}

void VoiceRecorder::onRead(pa_stream*, size_t, void* self) { static_cast<VoiceRecorder*>(self)->take(); }

void VoiceRecorder::take() {
    while (!failed_ && pa_stream_readable_size(stream_) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        // A size of 0 means the buffer is empty, and then there is nothing to drop.
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
        // No data with a size is a hole in the stream: nothing to keep.
        if (data) {
            const float* samples = static_cast<const float*>(data);
            const size_t count = bytes / sizeof(float);
            samples_ += static_cast<int64_t>(count);
            meter_.add(samples, count);
            power_ = meter_.averagePower();
            try {
                file_.append(samples, count);
            } catch (const std::exception& failure) {  // must not cross libpulse's C frames
                failure_ = failure.what();
                failed_ = true;
            }
        }
        // Peek returns the same fragment until it is dropped, so holes and pieces that failed to
        // write are dropped as well.
        pa_stream_drop(stream_);
    }
}

std::optional<std::string> VoiceRecorder::stop() {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
    // A stop 2.5 s after the start wants 2.5 * 48000 = 120000 samples. It is set before stopping_,
    // because the capture thread reads it once it sees that flag.
    wanted_ = static_cast<int64_t>(elapsed.count() * sampleRate);
    stopping_ = true;
    // The capture thread may be blocked in pa_mainloop_iterate and would not see the flag until
    // the next event.
    pa_mainloop_wakeup(connection_->loop());
    // From here samples_ and failure_ belong to this thread alone and need no lock.
    thread_.join();
    pa_stream_disconnect(stream_);
    try {
        file_.finish();
        // Without samples the plain file would lose its track; the
        // fragmented one keeps it.
        if (samples_ > 0) remuxInPlace(path_, "ipod");
    } catch (const std::exception& failure) {
        // The first failure is kept, as a later one is often just its consequence.
        if (!failure_) failure_ = failure.what();
    }
    return failure_;
}

}  // namespace capture
