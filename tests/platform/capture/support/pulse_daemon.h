#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace capture_testing {

// A private PulseAudio server with its runtime files in a fresh folder, for
// tests and benches: no D-Bus, no autospawn, anonymous clients on its socket.
class PulseDaemon {
public:
    // Starts it with the native socket and these modules (each a module name
    // and its arguments). Throws std::runtime_error when it is not ready
    // within a few seconds.
    explicit PulseDaemon(const std::vector<std::string>& modules);
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    // What a client's environment needs to reach this server (and no other).
    std::vector<std::string> environment() const;
    // Ends the server by its process id, waiting a bounded time.
    void stop();

private:
    std::string folder_;
    pid_t pid_ = -1;
};

}  // namespace capture_testing
