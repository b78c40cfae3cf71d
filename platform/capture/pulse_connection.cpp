/*
 * Connects to the sound server and drives its main loop by hand on the caller's thread. The
 * constructor returns only with a ready context and otherwise throws; runUntil does the waiting,
 * and events are handled only while it runs.
 */
#include "platform/capture/pulse_connection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>

#include <new>

#include "platform/system/failure.h"

namespace capture {

namespace {

// True once connecting has ended either way, so a refusal ends the wait at once and not at the
// timeout.
bool settled(pa_context_state_t state) {
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

}  // namespace

void PulseConnection::LoopFreer::operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }

void PulseConnection::ContextCloser::operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
}

PulseConnection::PulseConnection(const char* clientName, std::chrono::milliseconds timeout)
    : loop_(pa_mainloop_new()) {
    if (!loop_) throw std::bad_alloc();
    context_.reset(pa_context_new(pa_mainloop_get_api(loop()), clientName));
    if (!context_) throw std::bad_alloc();
    // NOAUTOSPAWN keeps a mere check from launching a server.
    if (pa_context_connect(context(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        throw Failure(errorText(), "capture", 0);
    if (!runUntil([this] { return settled(pa_context_get_state(context())); }, timeout))
        throw Failure("the sound server did not answer", "capture", 0);
    if (pa_context_get_state(context()) != PA_CONTEXT_READY) throw Failure(errorText(), "capture", 0);
}

bool PulseConnection::runUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero timeout.
    while (!ready()) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        // The poll timeout is in microseconds and shrinks each round, so frequent events can't
        // extend the wait.
        if (pa_mainloop_prepare(loop(), static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop()) < 0 ||
            pa_mainloop_dispatch(loop()) < 0)
            return false;
    }
    return true;
}

std::string PulseConnection::errorText() const { return pa_strerror(pa_context_errno(context())); }

}  // namespace capture
