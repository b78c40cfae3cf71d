#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/capture/aac_file.h"
#include "platform/capture/power_meter.h"

struct pa_stream;

namespace capture {

class PulseConnection;

// The sound server's default source recorded as AAC-LC, 48 kHz mono,
// 160 kbit/s into an .m4a, metered as it goes. Capture runs on a thread of
// its own.
class VoiceRecorder {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int bitRate = 160000;

    // Opens the file at path. Throws Failure.
    explicit VoiceRecorder(const std::string& path);
    ~VoiceRecorder();
    VoiceRecorder(const VoiceRecorder&) = delete;
    VoiceRecorder& operator=(const VoiceRecorder&) = delete;

    // Starts recording. Throws Failure when no server answers or the source
    // cannot be recorded.
    void record();
    // False once capture has failed (the server went away, the disk is full).
    bool recording() const { return !failed_; }
    // dB relative to full scale of the average power over the last 100 ms;
    // -infinity for silence.
    float averagePower() const { return power_; }
    // Ends capture and completes the file. Returns what went wrong during the
    // recording or while completing it, if anything; the file keeps what was
    // recorded.
    std::optional<std::string> stop();

private:
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    void take();
    void capture();
    bool broken() const;

    std::string path_;
    AacFile file_;
    PowerMeter meter_;
    std::unique_ptr<PulseConnection> connection_;
    pa_stream* stream_ = nullptr;
    std::thread thread_;
    std::atomic<float> power_;
    std::chrono::steady_clock::time_point started_;
    int64_t samples_ = 0;                 // received so far, on the capture thread
    std::atomic<int64_t> wanted_{0};      // samples up to the moment of the stop
    std::atomic<bool> stopping_{false}, failed_{false};
    std::optional<std::string> failure_;  // written by the capture thread before it ends
};

}  // namespace capture
