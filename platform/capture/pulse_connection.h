#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct pa_context;
struct pa_mainloop;

namespace capture {

// A libpulse context on a main loop of its own, connected to the running
// sound server. It never starts a server (PA_CONTEXT_NOAUTOSPAWN).
class PulseConnection {
public:
    // Throws Failure with libpulse's text when no server is ready in time.
    PulseConnection(const char* clientName, std::chrono::milliseconds timeout);

    pa_mainloop* loop() const { return loop_.get(); }
    pa_context* context() const { return context_.get(); }

    // Runs the main loop until ready() holds (true) or the time is up (false).
    bool runUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

    // libpulse's text for the context's last error.
    std::string errorText() const;

private:
    struct LoopFreer {
        void operator()(pa_mainloop* loop) const;
    };
    struct ContextCloser {
        void operator()(pa_context* context) const;
    };
    // The context goes first: members are destroyed in reverse order.
    std::unique_ptr<pa_mainloop, LoopFreer> loop_;
    std::unique_ptr<pa_context, ContextCloser> context_;
};

}  // namespace capture
