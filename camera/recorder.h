#pragma once

#include <optional>
#include <semaphore>
#include <string>

#include "platform/capture/camera_session.h"

namespace CameraTool {

// One camera recording: the session that writes the movie, and the
// hand-over that tells the main thread the movie is finished.
class Recorder final : public capture::RecordingDelegate {
public:
    // Opens the camera and starts recording to location, or ends the process
    // with the error line.
    void start(const capture::Camera& device, const std::string& location);

    // The control reader's calls, from its own thread.
    void pause() { session_.pauseRecording(); }
    void resume() { session_.resumeRecording(); }
    void stop() { session_.stopRecording(); }

    // Blocks until the recording has finished.
    void waitUntilDone() { done_.acquire(); }

private:
    void recordingStarted() override;
    void recordingFinished(const std::optional<std::string>& failure) override;

    capture::CameraSession session_;
    std::counting_semaphore<> done_{0};
};

}  // namespace CameraTool
