/*
 * Checks the camera, microphone and accessibility probes, mostly with tables of cases that each
 * get a fresh fake system. Camera cases script which nodes open, microphone cases use device files
 * or a private sound server, and accessibility cases combine environment variables with a
 * listening socket. Environment changes are process-wide, so they go through a scope object that
 * puts the old values back before the next case.
 */
#include "platform/capture/permissions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/platform/capture/fake_system.h"
#include "tests/platform/capture/support/pulse_daemon.h"

namespace {

// Sets an environment variable (nullptr: removes it) for one scope.
class Variable {
public:
    Variable(const char* name, const char* value) : name_(name) {
        // Copied before the change, since setenv may invalidate the pointer from getenv. An empty
        // old_ means the variable was unset, which differs from being set to "".
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~Variable() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A listening Unix socket, like an X server's.
class Listener {
public:
    explicit Listener(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy adds no terminator, but the address starts zeroed and the last byte is left alone.
        // A path too long for sun_path is cut, so keep it short.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Clients can connect as soon as the socket listens; the kernel queues them, so no accept
        // is needed.
        EXPECT_EQ(listen(fd_, 4), 0);
    }
    ~Listener() { close(fd_); }

private:
    int fd_ = -1;
};

TEST(CameraAccess, DependsOnWhetherACaptureNodeOpens) {
    const auto capture = captureNode("Cam", "usb-1");
    const auto metadata = metadataNode("Cam", "usb-1");
    // Access is refused only when some node fails to open and none of those that open captures
    // video. No node, or only nodes that open, therefore counts as granted.
    const struct {
        const char* name;
        std::vector<std::optional<capture::NodeInfo>> nodes;  // nullopt: won't open
        bool granted;
    } cases[] = {
        {"no node at all", {}, true},
        {"a capture node opens", {std::nullopt, capture}, true},
        {"no node opens", {std::nullopt, std::nullopt}, false},
        {"only a metadata node opens", {metadata, std::nullopt}, false},
        {"every node opens, none captures", {metadata}, true},
    };
    for (const auto& c : cases) {
        FakeSystem system;
        ScriptedNodes nodes;
        for (size_t i = 0; i < c.nodes.size(); ++i) {
            const std::string node = "video" + std::to_string(i);
            system.addUsbNode(node, "1-" + std::to_string(i + 1), "fixed");
            // Left out of the answers, the node exists in the tree but won't open.
            if (c.nodes[i]) nodes.answers[system.path("dev/" + node)] = c.nodes[i];
        }
        EXPECT_EQ(capture::cameraAccess(system.root(), nodes), c.granted) << c.name;
    }
}

TEST(MicrophoneAccess, WithoutASoundServerNeedsAnAlsaCaptureDevice) {
    // Points the client at a socket that isn't there, so a sound server on the test machine can't
    // grant access.
    Variable server("PULSE_SERVER", "unix:/nonexistent/native");
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;  // file, or symlink target when not empty
        bool granted;
    } cases[] = {
        {"no sound device", {}, false},
        {"a capture device opens", {{"dev/snd/pcmC0D0p", ""}, {"dev/snd/pcmC1D0c", ""}}, true},
        {"only playback and control", {{"dev/snd/pcmC0D0p", ""}, {"dev/snd/controlC0", ""}}, false},
        {"the capture device won't open", {{"dev/snd/pcmC0D0c", "/nonexistent/pcm"}}, false},
    };
    for (const auto& c : cases) {
        FakeSystem system;
        for (const auto& [entry, target] : c.entries) {
            if (target.empty()) system.addFile(entry);
            else system.addSymlink(entry, target);
        }
        EXPECT_EQ(capture::microphoneAccess(system.root()), c.granted) << c.name;
    }
}

TEST(MicrophoneAccess, GrantedWhenTheSoundServerAnswers) {
    capture_testing::PulseDaemon daemon({"module-null-source source_name=quiet rate=48000 channels=1"});
    std::vector<Variable> variables;
    // Needed for correctness: growing the vector would copy the elements and destroy the old ones,
    // and each destructor would undo its variable. Raise the number if the daemon's environment
    // has more than three entries.
    variables.reserve(3);
    for (const std::string& entry : daemon.environment()) {
        // Splits at the first "=", so a value may contain more of them.
        const size_t equals = entry.find('=');
        variables.emplace_back(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str());
    }
    // Has no ALSA device, so access can come only from the sound server.
    FakeSystem system;
    EXPECT_TRUE(capture::soundServerAnswers());
    EXPECT_TRUE(capture::microphoneAccess(system.root()));
    daemon.stop();
    // The variables still point at the stopped daemon, so the earlier answer must not have been
    // remembered.
    EXPECT_FALSE(capture::soundServerAnswers());
}

TEST(AccessibilityTrust, LocalX11SessionOrReadableInputEvents) {
    const struct {
        const char* name;
        const char* display;
        const char* session;
        bool listening;  // an X server listens on display 7
        bool eventDevice;
        bool trusted;
    } cases[] = {
        {"nothing", nullptr, nullptr, false, false, false},
        {"X server on :7", ":7", nullptr, true, false, true},
        {"X server on :7.0, x11 session", ":7.0", "x11", true, false, true},
        {"unix:7", "unix:7", nullptr, true, false, true},
        {"DISPLAY without a server", ":7", nullptr, false, false, false},
        {"XWayland in a Wayland session", ":7", "wayland", true, false, false},
        {"remote display", "elsewhere:7", nullptr, true, false, false},
        {"malformed display", ":x", nullptr, true, false, false},
        {"readable input events", nullptr, "wayland", false, true, true},
    };
    for (const auto& c : cases) {
        FakeSystem system;
        // A null value unsets the variable, so settings of the desktop running the tests don't
        // leak into the case.
        Variable display("DISPLAY", c.display);
        Variable session("XDG_SESSION_TYPE", c.session);
        std::optional<Listener> server;
        // X servers listen for display N on /tmp/.X11-unix/XN. The remote and malformed cases have
        // this socket too, which shows that it isn't enough by itself.
        if (c.listening) server.emplace(system.path("tmp/.X11-unix/X7"));
        if (c.eventDevice) system.addFile("dev/input/event3");
        EXPECT_EQ(capture::accessibilityTrusted(system.root()), c.trusted) << c.name;
    }
}

}  // namespace
