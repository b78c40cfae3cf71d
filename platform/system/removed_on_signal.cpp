#include "platform/system/removed_on_signal.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace files {

namespace {

// Fixed storage: the handler may only read memory that is never reallocated.
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

constexpr int slotCount = 8;
Slot slots[slotCount];
std::mutex taking;

extern "C" void removeAndDie(int signal) {
    for (Slot& slot : slots)
        if (slot.used.load(std::memory_order_acquire)) unlink(slot.path);
    // SA_RESETHAND made the default action current: the signal, pending while
    // this handler runs, ends the process as soon as it returns.
    raise(signal);
}

void installOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : {SIGTERM, SIGINT}) {
            struct sigaction current {};
            sigaction(signal, nullptr, &current);
            if (current.sa_handler == SIG_IGN) continue;
            struct sigaction handler {};
            handler.sa_handler = removeAndDie;
            sigfillset(&handler.sa_mask);
            handler.sa_flags = SA_RESETHAND;
            sigaction(signal, &handler, nullptr);
        }
    });
}

}  // namespace

RemovedOnSignal::RemovedOnSignal(const std::string& path) : slot_(-1) {
    if (path.size() >= PATH_MAX) return;
    installOnce();
    std::lock_guard<std::mutex> lock(taking);
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].used.load(std::memory_order_relaxed)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].used.store(true, std::memory_order_release);
        slot_ = i;
        return;
    }
}

RemovedOnSignal::~RemovedOnSignal() {
    if (slot_ >= 0) slots[slot_].used.store(false, std::memory_order_release);
}

}  // namespace files
