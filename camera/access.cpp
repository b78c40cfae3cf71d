#include "camera/commands.h"
#include "camera/lines.h"

// Linux shows no access prompt and keeps no answers: a request reports the
// same check as the status, and a permission is never "not determined" or
// "restricted".
namespace CameraTool {

namespace {

const char* word(bool granted) { return granted ? "granted" : "denied"; }

}  // namespace

void request(const capture::Platform& platform, const std::vector<std::string>& arguments) {
    const bool microphone = arguments.size() > 2 && arguments[2] == "microphone";
    say(word(microphone ? platform.microphoneAccess() : platform.cameraAccess()));
}

void status(const capture::Platform& platform) {
    const std::string accessibility = platform.accessibilityTrusted() ? "granted" : "ask";
    const std::string camera = word(platform.cameraAccess());
    const std::string microphone = word(platform.microphoneAccess());
    say("{\"camera\":\"" + camera + "\",\"microphone\":\"" + microphone + "\",\"accessibility\":\"" +
        accessibility + "\"}");
}

}  // namespace CameraTool
