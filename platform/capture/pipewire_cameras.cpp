#include "platform/capture/pipewire_cameras.h"

#include <cstring>
#include <mutex>

#include <pipewire/pipewire.h>

#include "platform/system/failure.h"

namespace capture {

namespace {

// How long the session manager may take to hand the cameras to a new
// connection of the portal's.
constexpr int handOutTimeoutSeconds = 2;

// A portal connection sees nothing until the session manager grants it its
// own client object, then the camera nodes, a moment after it connects. Once
// the client object shows, one more round trip brings every node granted.
struct Listing {
    pw_main_loop* loop = nullptr;
    pw_core* core = nullptr;
    int syncSeq = -1;        // the latest round trip
    bool handedOut = false;  // the session manager has granted this connection its objects
    bool failed = false;
    std::vector<PipeWireCamera> cameras;
};

const char* property(const spa_dict* props, const char* key) { return props ? spa_dict_lookup(props, key) : nullptr; }

bool is(const char* value, const char* wanted) { return value && std::strcmp(value, wanted) == 0; }

void onGlobal(void* data, uint32_t, uint32_t, const char* type, uint32_t, const spa_dict* props) {
    auto& listing = *static_cast<Listing*>(data);
    if (is(type, PW_TYPE_INTERFACE_Client)) {
        // The nodes are granted right after: a round trip from here sees them.
        listing.handedOut = true;
        listing.syncSeq = pw_core_sync(listing.core, PW_ID_CORE, 0);
        return;
    }
    if (!is(type, PW_TYPE_INTERFACE_Node)) return;
    if (!is(property(props, PW_KEY_MEDIA_CLASS), "Video/Source") || !is(property(props, PW_KEY_MEDIA_ROLE), "Camera"))
        return;
    const char* name = property(props, PW_KEY_NODE_NAME);
    if (!name) return;
    const char* description = property(props, PW_KEY_NODE_DESCRIPTION);
    if (!description) description = property(props, PW_KEY_NODE_NICK);
    listing.cameras.push_back({name, description ? description : name});
}

void onDone(void* data, uint32_t id, int seq) {
    auto& listing = *static_cast<Listing*>(data);
    if (id == PW_ID_CORE && seq == listing.syncSeq && listing.handedOut) pw_main_loop_quit(listing.loop);
}

void onError(void* data, uint32_t id, int, int, const char*) {
    auto& listing = *static_cast<Listing*>(data);
    if (id != PW_ID_CORE) return;
    listing.failed = true;
    pw_main_loop_quit(listing.loop);
}

}  // namespace

void preparePipeWire() {
    static std::once_flag once;
    std::call_once(once, [] {
        pw_init(nullptr, nullptr);
        pw_log_set_level(SPA_LOG_LEVEL_NONE);
    });
}

std::vector<PipeWireCamera> pipewireCameras(int fd) {
    preparePipeWire();
    Listing listing;
    listing.loop = pw_main_loop_new(nullptr);
    pw_context* context = pw_context_new(pw_main_loop_get_loop(listing.loop), nullptr, 0);
    listing.core = context ? pw_context_connect_fd(context, fd, nullptr, 0) : nullptr;
    if (!listing.core) {
        if (context) pw_context_destroy(context);
        else close(fd);
        pw_main_loop_destroy(listing.loop);
        throw Failure("couldn't reach PipeWire", "capture", 1);
    }
    static const pw_registry_events registryEvents = {PW_VERSION_REGISTRY_EVENTS, onGlobal, nullptr};
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = onDone;
        e.error = onError;
        return e;
    }();
    spa_hook coreListener{}, registryListener{};
    pw_core_add_listener(listing.core, &coreListener, &coreEvents, &listing);
    pw_registry* registry = pw_core_get_registry(listing.core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry, &registryListener, &registryEvents, &listing);
    // Every global is announced before the answer to this round trip.
    listing.syncSeq = pw_core_sync(listing.core, PW_ID_CORE, 0);
    // Without a session manager nothing is ever handed out.
    pw_loop* loop = pw_main_loop_get_loop(listing.loop);
    auto quit = [](void* mainLoop, uint64_t) { pw_main_loop_quit(static_cast<pw_main_loop*>(mainLoop)); };
    spa_source* timer = pw_loop_add_timer(loop, quit, listing.loop);
    timespec timeout{handOutTimeoutSeconds, 0};
    pw_loop_update_timer(loop, timer, &timeout, nullptr, false);
    pw_main_loop_run(listing.loop);
    pw_loop_destroy_source(loop, timer);

    spa_hook_remove(&registryListener);
    spa_hook_remove(&coreListener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    pw_core_disconnect(listing.core);
    pw_context_destroy(context);
    pw_main_loop_destroy(listing.loop);
    if (listing.failed) throw Failure("couldn't reach PipeWire", "capture", 1);
    return std::move(listing.cameras);
}

}  // namespace capture
