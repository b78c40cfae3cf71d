/*
 * Drives one recording through a capture session, which calls back when it starts and finishes.
 * The finish releases the semaphore that waitUntilDone blocks on.
 */
#include "camera/recorder.h"

#include <chrono>
#include <exception>
#include <filesystem>

#include "camera/lines.h"

namespace CameraTool {

void Recorder::start(const capture::Camera& device, const std::string& location) {
    try {
        if (device.pipewire) session_.addInput(*device.pipewire);
        else session_.addInput(device.input);
    } catch (const std::exception&) {
        fail("couldn't open the camera");
    }
    try {
        session_.addOutput();
    } catch (const std::exception&) {
        fail("couldn't record the camera");
    }
    // A missing file is no error here, hence the ignored code.
    std::error_code ignored;
    std::filesystem::remove(location, ignored);
    session_.startRecording(location, *this);
}

void Recorder::recordingStarted() {
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    say("started " + std::to_string(static_cast<int64_t>(now)));
}

void Recorder::recordingFinished(const std::optional<std::string>& failure) {
    // Reported before the release: the waiting thread goes on to end the process, which could cut
    // the message off.
    if (failure) report(*failure);
    done_.release();
}

}  // namespace CameraTool
