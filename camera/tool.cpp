#include "camera/tool.h"

#include <csignal>
#include <exception>

#include "camera/commands.h"
#include "camera/lines.h"
#include "platform/system/streams.h"

namespace CameraTool {

namespace {

constexpr const char* usage = "usage: vantry-camera list | record <device> <out.mov>";

void run(const std::vector<std::string>& arguments, const capture::Platform& platform) {
    if (arguments.size() < 2) fail(usage);
    const std::string& command = arguments[1];
    if (command == "list") list(platform);
    else if (command == "request") request(platform, arguments);
    else if (command == "status") status(platform);
    else if (command == "record") record(platform, arguments);
    else if (command == "voice") voice(platform, arguments);
    else fail("unknown command " + command);
}

}  // namespace

void main(const std::vector<std::string>& arguments, const capture::Platform& platform) {
    // A host that closes its end of a pipe, or a sound server that goes away,
    // must not end the run with a signal.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        run(arguments, platform);
    } catch (const std::exception& failure) {
        fail(failure.what());
    }
    streams::exitNow(0);
}

}  // namespace CameraTool
