#include "camera/commands.h"
#include "camera/lines.h"

// An unsandboxed Linux shows no access prompt and keeps no answers: there a
// request reports the same check as the status. Inside a sandbox the desktop
// portal asks the user and keeps the answers.
namespace CameraTool {

namespace {

const char* word(bool granted) { return granted ? "granted" : "denied"; }

const char* word(capture::Permission permission) {
    switch (permission) {
    case capture::Permission::granted: return "granted";
    case capture::Permission::denied: return "denied";
    case capture::Permission::ask: break;
    }
    return "ask";
}

}  // namespace

void request(const capture::Platform& platform, const std::vector<std::string>& arguments) {
    const bool microphone = arguments.size() > 2 && arguments[2] == "microphone";
    say(word(microphone ? platform.microphoneAccess() : platform.requestCameraAccess()));
}

void status(const capture::Platform& platform) {
    const std::string accessibility = platform.accessibilityTrusted() ? "granted" : "ask";
    const std::string camera = word(platform.cameraPermission());
    const std::string microphone = word(platform.microphoneAccess());
    say("{\"camera\":\"" + camera + "\",\"microphone\":\"" + microphone + "\",\"accessibility\":\"" +
        accessibility + "\"}");
}

}  // namespace CameraTool
