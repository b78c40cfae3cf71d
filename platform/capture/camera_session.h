#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/capture/camera.h"

namespace capture {

// Hears from a recording, on the recording's own thread.
class RecordingDelegate {
public:
    virtual ~RecordingDelegate() = default;
    // The first frame is in the movie.
    virtual void recordingStarted() = 0;
    // The recording has ended and the camera is released: the movie is
    // complete, or failure tells what went wrong (the movie then holds what
    // could be saved).
    virtual void recordingFinished(const std::optional<std::string>& failure) = 0;
};

// A camera recorded into an H.264 QuickTime movie. While recording, the movie
// is fragmented and written at its own path, so a killed process leaves a
// playable file missing at most the last two seconds; at the end it is
// rewritten as a plain movie.
class CameraSession {
public:
    CameraSession();
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // Opens the camera (and its decoder). Throws Failure.
    void addInput(const CameraInput& input);
    void addInput(const PipeWireInput& input);
    // Prepares the encoder for the camera's frames. Throws Failure.
    void addOutput();
    // Starts reading the camera into a movie at path on a thread of its own.
    void startRecording(const std::string& path, RecordingDelegate& delegate);
    // While paused, frames are read and dropped; the movie's timeline closes
    // over the pause.
    void pauseRecording();
    void resumeRecording();
    // The recording ends after the frame at hand; the delegate hears when.
    void stopRecording();

    // Frames written into the movie so far.
    int64_t framesWritten() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    std::thread thread_;
};

}  // namespace capture
