#include <filesystem>
#include <memory>
#include <thread>

#include "camera/commands.h"
#include "camera/control.h"
#include "camera/lines.h"
#include "camera/recorder.h"

namespace CameraTool {

namespace {

constexpr const char* usage = "usage: vantry-camera record <device> <out.mov>";
constexpr const char* accessOff = "camera access is off (System Settings › Privacy & Security › Camera)";

void readControls(const std::shared_ptr<Recorder>& recorder) {
    while (std::optional<std::string> line = readControlLine()) {
        if (*line == "pause") recorder->pause();
        else if (*line == "resume") recorder->resume();
        else if (*line == "stop") break;
    }
    recorder->stop();
}

}  // namespace

// The preferred camera is the first built-in or external one, and "default"
// falls back to the system's default camera, then to the first listed. V4L2
// has only built-in and external cameras (no Continuity or Desk View cameras
// to pass over) and no default camera of its own, so every rule lands on the
// first camera listed.
const capture::Camera* chooseCamera(const std::vector<capture::Camera>& cameras, const std::string& wanted) {
    if (cameras.empty()) return nullptr;
    if (wanted != "default")
        for (const capture::Camera& camera : cameras)
            if (camera.uniqueID == wanted) return &camera;
    return &cameras.front();
}

void record(const capture::Platform& platform, const std::vector<std::string>& arguments) {
    if (arguments.size() < 4) fail(usage);
    const std::vector<capture::Camera> cameras = platform.cameras();
    const capture::Camera* device = chooseCamera(cameras, arguments[2]);
    if (!device) fail("no camera found");
    if (!platform.requestCameraAccess()) fail(accessOff);

    // Shared with the control reader, which may still be blocked on stdin
    // when the process ends.
    auto recorder = std::make_shared<Recorder>();
    recorder->start(*device, std::filesystem::absolute(arguments[3]).string());
    std::thread(readControls, recorder).detach();
    recorder->waitUntilDone();
    say("done");
}

}  // namespace CameraTool
