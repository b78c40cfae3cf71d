/*
 * Talks to the desktop portal and its permission store over the session bus with blocking GDBus
 * calls, and turns the replies into plain C++ values. One connection, taken in the constructor,
 * serves the later calls. Asking for the camera is a two-part exchange: the method call returns a
 * request's object path, and the verdict arrives afterwards as a signal on that path, so a private
 * main loop runs until the signal or a timer fills in a shared struct. A failed call becomes a
 * return value; a missing session bus is thrown as Failure.
 */
#include "platform/capture/camera_portal.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <unistd.h>

#include <gio/gunixfdlist.h>

#include "platform/system/failure.h"

namespace capture::portal {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* cameraInterface = "org.freedesktop.portal.Camera";
constexpr const char* storeName = "org.freedesktop.impl.portal.PermissionStore";
constexpr const char* storePath = "/org/freedesktop/impl/portal/PermissionStore";
// A portal or store that hangs must not hang the tool; the dialog has its
// own, longer wait.
constexpr int callTimeoutMs = 5000;

// GLib would print its warnings on stderr, which belongs to the host.
void silenceGlib() {
    // GLib takes a log writer once per process, so a second Portal must not install it again.
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_writer_func([](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
                              nullptr, nullptr);
    });
}

// Owns one reference; a null value is accepted, since that is how a failed call comes back. Build
// it in place: a copy would drop the same reference twice.
struct VariantPtr {
    GVariant* value;
    ~VariantPtr() {
        if (value) g_variant_unref(value);
    }
};

// Must start null, because GLib wants an empty error to write into.
struct ErrorPtr {
    GError* error = nullptr;
    ~ErrorPtr() {
        if (error) g_error_free(error);
    }
};

// The element type is spelled out because an empty array has no child to infer it from. The result
// is a floating reference, taken over by the g_variant_new call it is passed to, so nobody unrefs
// it.
GVariant* noOptions() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

// The path the portal gives a request made with token by this connection.
std::string requestPath(GDBusConnection* bus, const std::string& token) {
    // The connection's unique name, made fit for an object path: ":1.42" becomes "1_42", and the
    // path ends in "/request/1_42/" plus the token.
    std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the ':'
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(portalPath) + "/request/" + sender + "/" + token;
}

// Lives on accessCamera's stack and is written by callbacks that run inside that method's own
// loop, on its thread, so it needs no lock. Both callbacks must be detached before the method
// returns.
struct Pending {
    std::optional<guint32> response;
    bool timedOut = false;
};

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
    // Starts non-zero, which accessCamera reads as a refusal; a grant takes an explicit 0 from the
    // portal.
    guint32 response = 2;
    g_variant_get_child(parameters, 0, "u", &response);
    static_cast<Pending*>(data)->response = response;
}

}  // namespace

std::string sandboxAppId(const std::string& root) {
    GKeyFile* info = g_key_file_new();
    std::string id;
    // Load errors are ignored: a missing file, group or key leaves id empty.
    if (g_key_file_load_from_file(info, (root + "/.flatpak-info").c_str(), G_KEY_FILE_NONE, nullptr))
        if (gchar* name = g_key_file_get_string(info, "Application", "name", nullptr)) {
            id = name;
            g_free(name);
        }
    g_key_file_free(info);
    return id;
}

Portal::Portal() {
    silenceGlib();
    ErrorPtr failed;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failed.error);
    if (!bus_) throw Failure(std::string("no session bus: ") + failed.error->message, "capture", 1);
}

// Drops this object's reference and does not close the connection, which g_bus_get_sync shares
// across the process.
Portal::~Portal() { g_object_unref(bus_); }

bool Portal::cameraPresent() const {
    VariantPtr reply{g_dbus_connection_call_sync(
        bus_, portalName, portalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", cameraInterface, "IsCameraPresent"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        callTimeoutMs, nullptr, nullptr)};
    if (!reply.value) return false;
    // The property arrives boxed in a variant. Unboxing yields a new reference, and the type is
    // tested before the boolean is read because the content comes from another process.
    VariantPtr value{nullptr};
    g_variant_get(reply.value, "(v)", &value.value);
    return g_variant_is_of_type(value.value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.value);
}

Stored Portal::storedCameraPermission(const std::string& appId) const {
    ErrorPtr failed;
    VariantPtr reply{g_dbus_connection_call_sync(bus_, storeName, storePath, storeName, "Lookup",
                                                 g_variant_new("(ss)", "devices", "camera"),
                                                 G_VARIANT_TYPE("(a{sas}v)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs,
                                                 nullptr, &failed.error)};
    if (!reply.value) {
        // Null for an error that arose locally, such as a timeout. Only the store's own "not
        // found" proves that nothing is stored; other errors say nothing about the answer, so they
        // become unreadable.
        gchar* remote = g_dbus_error_get_remote_error(failed.error);
        const bool noEntry = remote && std::string(remote) == "org.freedesktop.portal.Error.NotFound";
        g_free(remote);
        return noEntry ? Stored::unset : Stored::unreadable;
    }
    VariantPtr table{g_variant_get_child_value(reply.value, 0)};
    const gchar** answers = nullptr;
    Stored stored = Stored::unset;
    // "^a&s" allocates the array but leaves the strings inside table, so the array alone is freed
    // and table must outlive it. The first string decides; an app without an entry, an empty list
    // or an unknown word leaves unset.
    if (g_variant_lookup(table.value, appId.c_str(), "^a&s", &answers) && answers && answers[0]) {
        const std::string first = answers[0];
        if (first == "yes") stored = Stored::yes;
        else if (first == "no") stored = Stored::no;
        else if (first == "ask") stored = Stored::ask;
    }
    g_free(answers);
    return stored;
}

Answer Portal::accessCamera(std::chrono::milliseconds timeout) const {
    static std::atomic<unsigned> requests{0};
    // Process id and counter keep tokens apart, within the process and between processes: the
    // second request of process 4242 ends in "4242_2".
    const std::string token = "vantry" + std::to_string(getpid()) + "_" + std::to_string(++requests);
    std::string path = requestPath(bus_, token);

    // The answer is a signal; it is heard on a private context so nothing
    // else of the process runs while waiting.
    GMainContext* context = g_main_context_new();
    // Has to precede the subscription, since GDBus delivers a signal to the context that was the
    // thread's default when subscribing.
    g_main_context_push_thread_default(context);
    Pending pending;
    // Subscribed before the call, so an immediate answer is not missed.
    guint subscription = g_dbus_connection_signal_subscribe(bus_, portalName, "org.freedesktop.portal.Request",
                                                            "Response", path.c_str(), nullptr,
                                                            G_DBUS_SIGNAL_FLAGS_NONE, onResponse, &pending, nullptr);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    // The short timeout covers just the reply carrying the request's path; the user's decision is
    // waited for below.
    VariantPtr reply{g_dbus_connection_call_sync(bus_, portalName, portalPath, cameraInterface, "AccessCamera",
                                                 g_variant_new("(a{sv})", &options), G_VARIANT_TYPE("(o)"),
                                                 G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr)};
    if (reply.value) {
        const gchar* handle = nullptr;
        g_variant_get(reply.value, "(&o)", &handle);
        // The returned path is the authoritative one. Without moving the subscription there, the
        // loop would hear nothing but its timer.
        if (path != handle) {  // a portal that ignores the token
            g_dbus_connection_signal_unsubscribe(bus_, subscription);
            path = handle;
            subscription = g_dbus_connection_signal_subscribe(bus_, portalName, "org.freedesktop.portal.Request",
                                                              "Response", path.c_str(), nullptr,
                                                              G_DBUS_SIGNAL_FLAGS_NONE, onResponse, &pending, nullptr);
        }
        // Attached to the private context, the timer also wakes the blocking iteration below,
        // which would otherwise wait forever on a silent portal.
        GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
        g_source_set_callback(
            timer,
            [](gpointer data) {
                static_cast<Pending*>(data)->timedOut = true;
                return G_SOURCE_REMOVE;
            },
            &pending, nullptr);
        g_source_attach(timer, context);
        while (!pending.response && !pending.timedOut) g_main_context_iteration(context, true);
        g_source_destroy(timer);
        g_source_unref(timer);
        if (!pending.response) {
            // Takes the dialog away; the portal then answers no one.
            VariantPtr closed{g_dbus_connection_call_sync(bus_, portalName, path.c_str(),
                                                          "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
                                                          G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr)};
        }
    }
    // Must happen before pending goes out of scope, and on the early path too, where the call
    // itself failed.
    g_dbus_connection_signal_unsubscribe(bus_, subscription);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    // A call that got no reply counts as refused; unanswered is kept for a request the portal
    // accepted but did not settle in time. If signal and timer both fired, the response wins.
    if (!reply.value) return Answer::refused;
    if (!pending.response) return Answer::unanswered;
    return *pending.response == 0 ? Answer::granted : Answer::refused;
}

int Portal::openPipeWireRemote() const {
    GUnixFDList* fds = nullptr;
    VariantPtr reply{g_dbus_connection_call_with_unix_fd_list_sync(
        bus_, portalName, portalPath, cameraInterface, "OpenPipeWireRemote", g_variant_new("(@a{sv})", noOptions()),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &fds, nullptr, nullptr)};
    int fd = -1;
    if (reply.value && fds) {
        // The reply holds an index into the descriptor list, not a descriptor. g_unix_fd_list_get
        // duplicates the entry, so the result survives the release of the list and the caller has
        // to close it.
        gint32 index = -1;
        g_variant_get(reply.value, "(h)", &index);
        fd = g_unix_fd_list_get(fds, index, nullptr);
    }
    if (fds) g_object_unref(fds);
    return fd;
}

}  // namespace capture::portal
