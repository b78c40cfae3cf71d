/*
 * Records the microphone to a file and prints a level line at each turn of a polling loop. A
 * detached thread reads stdin and sets a shared flag, which the loop checks together with the
 * recorder's own state.
 */
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "camera/commands.h"
#include "camera/control.h"
#include "camera/lines.h"
#include "platform/capture/voice_recorder.h"
#include "platform/system/format.h"

namespace CameraTool {

namespace {

constexpr const char* usage = "usage: vantry-camera voice <out.m4a>";
constexpr const char* accessOff = "microphone access is off (System Settings › Privacy & Security › Microphone)";
constexpr const char* startFailure = "couldn't start the microphone";
constexpr auto meterEvery = std::chrono::milliseconds(100);

// The end of input stops the recording just as "stop" does; other lines are skipped.
void awaitStop(const std::shared_ptr<std::atomic<bool>>& stop) {
    while (std::optional<std::string> line = readControlLine())
        if (*line == "stop") break;
    *stop = true;
}

}  // namespace

float level(float power) {
    // For example -30 gives 0.5, while 6 gives 1.1 and is cut to 1.
    float fraction = (power + 60.0f) / 60.0f;
    if (fraction > 1) fraction = 1;
    if (fraction < 0) fraction = 0;
    return fraction;
}

void voice(const capture::Platform& platform, const std::vector<std::string>& arguments) {
    if (arguments.size() < 3) fail(usage);
    if (!platform.microphoneAccess()) fail(accessOff);
    const std::string location = std::filesystem::absolute(arguments[2]).string();
    std::error_code ignored;
    std::filesystem::remove(location, ignored);

    std::optional<capture::VoiceRecorder> recorder;
    try {
        recorder.emplace(location);
        recorder->record();
    } catch (const std::exception&) {
        // The recorder is destroyed before its file is removed. After a throw from emplace it is
        // already empty, and reset does nothing.
        recorder.reset();
        std::filesystem::remove(location, ignored);  // no half-made file stays behind
        fail(startFailure);
    }
    say("recording");

    // Shared with the control reader, which may still be blocked on stdin
    // when the process ends.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread(awaitStop, stop).detach();
    // A recording that fails midway ends the run as a stop would.
    while (!*stop && recorder->recording()) {
        say("level " + fixed3(level(recorder->averagePower())));
        // A stop is noticed only after this sleep, so up to about a tenth of a second late.
        std::this_thread::sleep_for(meterEvery);
    }
    // A failure goes to stderr, yet "done" still follows.
    if (std::optional<std::string> failure = recorder->stop()) report(*failure);
    say("done");
}

}  // namespace CameraTool
