/*
 * Runs a private PulseAudio daemon for a test, with its socket, home and log in a temporary
 * folder. The constructor spawns it with the given modules and returns once the socket accepts
 * connections, or throws. environment() gives the variables that lead a client to this daemon, and
 * stop() ends it, from the destructor or from a failed start.
 */
#include "tests/platform/capture/support/pulse_daemon.h"
#include "tests/platform/capture/support/socket.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace capture_testing {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto readyTimeout = std::chrono::seconds(5);
constexpr auto stopTimeout = std::chrono::seconds(5);

}  // namespace

PulseDaemon::PulseDaemon(const std::vector<std::string>& modules) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantry-pulse-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    const std::string socketPath = folder_ + "/native";

    // -n skips the default startup script, so only the modules named here are loaded, and the idle
    // time of -1 keeps the daemon alive without clients.
    std::vector<std::string> arguments = {"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1",
                                          "--use-pid-file=no", "--realtime=no", "-L",
                                          "module-native-protocol-unix socket=" + socketPath + " auth-anonymous=1"};
    for (const std::string& module : modules) {
        arguments.push_back("-L");
        arguments.push_back(module);
    }
    std::vector<char*> argv;
    // These pointers reach into the strings of arguments, which must not change until the spawn is
    // done.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> variables = {"HOME=" + folder_, "XDG_RUNTIME_DIR=" + folder_};
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Both folder variables are already in the list, so the inherited ones are dropped to
        // avoid duplicates. PULSE_ settings of the user's own session are left out too.
        if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_RUNTIME_DIR=") && !entry.starts_with("PULSE_"))
            variables.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = folder_ + "/daemon.log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Follows the open of descriptor 1, so errors land in the same log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int spawned = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (spawned != 0) throw std::runtime_error(std::string("cannot start pulseaudio: ") + std::strerror(spawned));

    const Clock::time_point deadline = Clock::now() + readyTimeout;
    while (!acceptsConnections(socketPath)) {
        if (Clock::now() >= deadline || waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // No destructor runs for an object whose constructor throws.
            stop();
            throw std::runtime_error("pulseaudio did not get ready");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PulseDaemon::~PulseDaemon() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> PulseDaemon::environment() const {
    return {"HOME=" + folder_, "XDG_RUNTIME_DIR=" + folder_, "PULSE_SERVER=unix:" + folder_ + "/native"};
}

// Asks with SIGTERM, allows five seconds, then kills. Resetting pid_ makes a second call do
// nothing.
void PulseDaemon::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + stopTimeout;
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

}  // namespace capture_testing
