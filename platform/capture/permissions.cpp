#include "platform/capture/permissions.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/capture/discovery.h"
#include "platform/capture/pulse_connection.h"
#include "platform/system/failure.h"

namespace capture {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds serverTimeout{2000};

// Opening a device that another program holds fails with EBUSY, yet shows
// that the process may use it.
bool opens(const fs::path& path, int flags) {
    int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY;
    close(fd);
    return true;
}

// Any entry in folder whose name starts with prefix and ends with suffix that opens.
bool anyOpens(const fs::path& folder, const std::string& prefix, const std::string& suffix) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(suffix) && opens(entry.path(), O_RDONLY)) return true;
    }
    return false;
}

// The display number of a DISPLAY naming this machine's X server (":0",
// ":1.0", "unix:0"); a remote display is not the session whose input we see.
std::string localDisplay(const char* display) {
    if (!display) return "";
    std::string text = display;
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) return "";
    const std::string host = text.substr(0, colon);
    if (!host.empty() && host != "unix") return "";
    std::string number = text.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return "";
    return number;
}

bool x11SessionAnswers(const std::string& root) {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (session && std::strcmp(session, "wayland") == 0) return false;  // DISPLAY is then XWayland
    const std::string number = localDisplay(std::getenv("DISPLAY"));
    if (number.empty()) return false;
    const std::string socketPath = (fs::path(root) / "tmp/.X11-unix" / ("X" + number)).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace

bool cameraAccess(const std::string& root, const VideoNodes& nodes) {
    bool unopened = false;
    for (const std::string& node : videoNodeNames(root)) {
        std::optional<NodeInfo> info = nodes.query((fs::path(root) / "dev" / node).string());
        if (info && capturesVideo(*info)) return true;
        if (!info) unopened = true;
    }
    return !unopened;
}

bool soundServerAnswers() {
    try {
        PulseConnection connection("vantry-camera", serverTimeout);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool microphoneAccess(const std::string& root) {
    // ALSA names capture devices pcmC<card>D<device>c.
    return soundServerAnswers() || anyOpens(fs::path(root) / "dev/snd", "pcmC", "c");
}

bool accessibilityTrusted(const std::string& root) {
    return x11SessionAnswers(root) || anyOpens(fs::path(root) / "dev/input", "event", "");
}

}  // namespace capture
