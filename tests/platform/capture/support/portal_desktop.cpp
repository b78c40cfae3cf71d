/*
 * Builds a private desktop from separate processes, each held as a Child, and runs programs on it
 * inside or outside a sandbox. The constructor makes the folder, starts the bus, then starts the
 * other parts and waits for each before something depends on it. environment() points the parts at
 * that folder and bus, and sandboxArguments() gives the bwrap options shared by the proxy and the
 * sandboxed programs. The permission calls each open a bus connection of their own. The destructor
 * stops the parts and then deletes the folder.
 */
#include "tests/platform/capture/support/portal_desktop.h"
#include "tests/platform/capture/support/socket.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <cstdlib>

#include <gio/gio.h>
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include "tests/support/run.h"

namespace capture_testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// Each wait gets its own five seconds; the desktop as a whole may take longer to come up.
constexpr auto readyTimeout = 5s;
constexpr auto socketPoll = 2ms;
// Written both as UseIn in the .portal file and as XDG_CURRENT_DESKTOP; the two must match for the
// portal to pick the test backend.
constexpr const char* desktopName = "vantrytest";
constexpr const char* storeName = "org.freedesktop.impl.portal.PermissionStore";
constexpr const char* storePath = "/org/freedesktop/impl/portal/PermissionStore";

// A server that says nothing when it is ready: ready once its socket accepts.
void awaitSocket(const std::string& path, const std::string& what) {
    const auto deadline = Clock::now() + readyTimeout;
    while (!acceptsConnections(path)) {
        if (Clock::now() > deadline) throw std::runtime_error(what + " did not open " + path);
        std::this_thread::sleep_for(socketPoll);
    }
}

void awaitLine(Child& child, const std::string& expected, const std::string& what) {
    const std::optional<std::string> line = child.readLine(readyTimeout);
    // An empty optional differs from any string, so a timeout or an ended process also throws
    // here, reported as "no line".
    if (line != expected) throw std::runtime_error(what + " is not ready: " + line.value_or("no line"));
}

// Shared by the registry callback and the waiting function: found tells success from a loop that
// the timer ended.
struct SessionManagerWait {
    pw_main_loop* loop;
    bool found = false;
};

// WirePlumber is ready once it has published its "default" metadata.
void awaitSessionManager(const std::string& socketPath) {
    pw_init(nullptr, nullptr);
    SessionManagerWait wait{pw_main_loop_new(nullptr)};
    pw_context* context = pw_context_new(pw_main_loop_get_loop(wait.loop), nullptr, 0);
    // Naming the socket by its path means the test process needs no PipeWire settings in its own
    // environment.
    pw_core* core = pw_context_connect(context, pw_properties_new(PW_KEY_REMOTE_NAME, socketPath.c_str(), nullptr), 0);
    if (!core) throw std::runtime_error("cannot reach PipeWire");
    pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    // The registry announces existing objects as well as new ones, so metadata published before
    // this connection is still seen.
    static const pw_registry_events events = {
        PW_VERSION_REGISTRY_EVENTS,
        [](void* data, uint32_t, uint32_t, const char* type, uint32_t, const spa_dict* props) {
            const char* name = props ? spa_dict_lookup(props, "metadata.name") : nullptr;
            if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && name && std::strcmp(name, "default") == 0) {
                auto& w = *static_cast<SessionManagerWait*>(data);
                w.found = true;
                pw_main_loop_quit(w.loop);
            }
        },
        nullptr};
    spa_hook listener{};
    pw_registry_add_listener(registry, &listener, &events, &wait);
    // On timeout the loop is quit without touching found, which stays false and leads to the
    // exception after the cleanup.
    auto quit = [](void* data, uint64_t) { pw_main_loop_quit(static_cast<pw_main_loop*>(data)); };
    spa_source* timer = pw_loop_add_timer(pw_main_loop_get_loop(wait.loop), quit, wait.loop);
    timespec timeout{std::chrono::duration_cast<std::chrono::seconds>(readyTimeout).count(), 0};
    // A null interval makes the timer fire once, and false makes the five seconds relative to now.
    pw_loop_update_timer(pw_main_loop_get_loop(wait.loop), timer, &timeout, nullptr, false);
    pw_main_loop_run(wait.loop);
    // The listener lives on this stack frame, so it is unhooked first; then come the registry, the
    // core, the context and the loop, each before what it depends on.
    spa_hook_remove(&listener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    pw_core_disconnect(core);
    pw_context_destroy(context);
    pw_main_loop_destroy(wait.loop);
    if (!wait.found) throw std::runtime_error("WirePlumber is not ready");
}

// Opens a new connection that the caller must unref. GLib's shared session bus would follow the
// test process's own environment and not this desktop. The message bus flag makes GLib send the
// Hello call that a bus expects before any other.
GDBusConnection* connectTo(const std::string& address) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) throw std::runtime_error("cannot reach the test bus");
    return bus;
}

// A bus service is ready once it owns its name.
void awaitName(const std::string& address, const char* name) {
    GDBusConnection* bus = connectTo(address);
    GVariant* owner = nullptr;
    const auto deadline = Clock::now() + readyTimeout;
    while (!owner && Clock::now() < deadline) {
        // While nobody owns the name the bus answers with an error, which arrives as a null reply
        // and means try again. Asking for the owner does not start the service.
        owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name),
                                            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (!owner) std::this_thread::sleep_for(socketPoll);
    }
    g_object_unref(bus);
    if (!owner) throw std::runtime_error(std::string(name) + " did not start");
    g_variant_unref(owner);
}

}  // namespace

// If a part fails and this throws, the destructor does not run, but the Child members built so far
// are still destroyed in reverse order of declaration: the proxy first, the bus last. Keep that in
// mind when reordering the members in the class.
PortalDesktop::PortalDesktop(const DesktopParts& parts) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantry-desktop-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    for (const char* sub : {"run", "home", "portals", "sandbox-run"})
        std::filesystem::create_directory(folder_ + "/" + sub);
    // Runtime folders are expected to be open to their owner only.
    std::filesystem::permissions(folder_ + "/run", std::filesystem::perms::owner_all);
    // Tells the portal which bus name serves its Access dialogs, so that its questions go to the
    // test dialog.
    std::ofstream(folder_ + "/portals/" + desktopName + ".portal")
        << "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.vantrytest\n"
           "Interfaces=org.freedesktop.impl.portal.Access;\nUseIn="
        << desktopName << "\n";
    std::ofstream(folder_ + "/flatpak-info") << "[Application]\nname=" << appId << "\n";

    // The bus first: everything else finds the others through it. It starts
    // no service of the system's own (no service folders): each is started
    // here, so each ends with the desktop.
    std::vector<std::string> busEnvironment = environment();
    // busAddress_ is still empty at this point, so environment() has removed any inherited bus
    // address instead of setting one.
    busEnvironment.push_back("XDG_DATA_DIRS=" + folder_ + "/share");
    bus_ = std::make_unique<Child>("dbus-daemon",
                                   std::vector<std::string>{"--session", "--nofork", "--nopidfile",
                                                            "--address=unix:path=" + folder_ + "/bus",
                                                            "--print-address=1"},
                                   Launch{busEnvironment});
    // The bus prints its address once it is listening. From here on environment() passes that
    // address to each part started.
    busAddress_ = bus_->readLine(readyTimeout).value_or("");
    if (busAddress_.empty()) throw std::runtime_error("the session bus did not start");
    // What needs only the bus starts at once, beside PipeWire; each part is
    // awaited before the first part that needs it.
    permissionStore_ = std::make_unique<Child>("/usr/libexec/xdg-permission-store", std::vector<std::string>{},
                                               Launch{environment()});
    dialog_ = std::make_unique<Child>(testing_support::tool("vantry-test-access"),
                                      std::vector<std::string>{parts.dialog}, Launch{environment()});
    // The proxy runs in the sandbox too: the portal tells the app by the
    // /.flatpak-info of the process at the bus's other end.
    std::vector<std::string> proxy = sandboxArguments();
    // The shared options end with "--", so all that is appended here is the command to run in the
    // sandbox: the proxy, the bus it connects to, the socket it opens, then its filter rules.
    for (std::string argument :
         {std::string("xdg-dbus-proxy"), busAddress_, folder_ + "/proxy-bus", std::string("--filter"),
          "--own=" + std::string(appId), "--own=" + std::string(appId) + ".*",
          std::string("--call=org.freedesktop.portal.*=*"),
          std::string("--broadcast=org.freedesktop.portal.*=@/org/freedesktop/portal/*")})
        proxy.push_back(argument);
    proxy_ = std::make_unique<Child>("bwrap", proxy, Launch{environment()});
    pipewire_ = std::make_unique<Child>("pipewire", std::vector<std::string>{}, Launch{environment()});
    awaitSocket(folder_ + "/run/pipewire-0", "PipeWire");

    if (parts.camera)
        camera_ = std::make_unique<Child>(testing_support::tool("vantry-test-camera"),
                                          std::vector<std::string>{*parts.camera}, Launch{environment()});
    // WirePlumber reads the camera answers from the store as it starts.
    awaitName(busAddress_, storeName);
    if (parts.sessionManager)
        sessionManager_ = std::make_unique<Child>("wireplumber", std::vector<std::string>{}, Launch{environment()});
    // The camera and the dialog before the portal, which looks for cameras
    // and its backends as it starts.
    if (camera_) awaitLine(*camera_, "ready", "the test camera");
    if (sessionManager_) awaitSessionManager(folder_ + "/run/pipewire-0");
    // This also takes "ready" off the dialog's output, so dialogLine() begins with what the dialog
    // does later.
    awaitLine(*dialog_, "ready", "the test Access dialog");
    portal_ = std::make_unique<Child>("/usr/libexec/xdg-desktop-portal", std::vector<std::string>{"--replace"},
                                      Launch{environment()});
    // Nothing above needs the proxy, so its wait comes this late; sandboxed programs need its
    // socket as soon as the constructor returns.
    awaitSocket(folder_ + "/proxy-bus", "xdg-dbus-proxy");
    awaitName(busAddress_, "org.freedesktop.portal.Desktop");
}

PortalDesktop::~PortalDesktop() {
    // The clients first, the bus last.
    proxy_.reset();
    portal_.reset();
    dialog_.reset();
    camera_.reset();
    sessionManager_.reset();
    pipewire_.reset();
    permissionStore_.reset();
    bus_.reset();
    // The folder goes last because the parts have their sockets and files in it. Errors are
    // swallowed since a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> PortalDesktop::environment() const {
    const std::string home = folder_ + "/home";
    // Bare names are removed from the child's environment. Without PIPEWIRE_REMOTE, clients fall
    // back to the pipewire-0 socket in XDG_RUNTIME_DIR, which is this desktop's own.
    std::vector<std::string> variables = {
        "HOME=" + home, "XDG_RUNTIME_DIR=" + folder_ + "/run", "XDG_DATA_HOME=" + home + "/data",
        "XDG_CONFIG_HOME=" + home + "/config", "XDG_STATE_HOME=" + home + "/state", "XDG_CACHE_HOME=" + home + "/cache",
        "XDG_CURRENT_DESKTOP=" + std::string(desktopName), "XDG_DESKTOP_PORTAL_DIR=" + folder_ + "/portals",
        "GSETTINGS_BACKEND=memory", "GIO_USE_VFS=local", "PIPEWIRE_REMOTE", "PULSE_SERVER", "DISPLAY",
        "WAYLAND_DISPLAY", "VANTRY_CAMERA_PORTAL"};
    variables.push_back(busAddress_.empty() ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    return variables;
}

// A Flatpak-like sandbox: the system's /usr and /etc read-only, no devices
// but the basic ones, the build folder read-only, the desktop's folder for
// sockets and files, and the app's /.flatpak-info.
std::vector<std::string> PortalDesktop::sandboxArguments() const {
    const std::string programs = std::filesystem::path(testing_support::tool("vantry-camera")).parent_path();
    // bwrap applies these in order. The empty /tmp must come before the binds of the build folder
    // and the desktop's folder, since mounted later it would hide whichever of them lies under
    // /tmp. The sandbox's runtime folder has no pipewire-0 in it, so a lookup by the default name
    // finds no PipeWire there. "--" must stay last, because sandboxed() inserts its options just
    // before it.
    return {"--die-with-parent",
            "--ro-bind", "/usr", "/usr",
            "--symlink", "usr/bin", "/bin",
            "--symlink", "usr/sbin", "/sbin",
            "--symlink", "usr/lib", "/lib",
            "--symlink", "usr/lib64", "/lib64",
            "--ro-bind", "/etc", "/etc",
            "--proc", "/proc",
            "--dev", "/dev",
            "--tmpfs", "/tmp",
            "--ro-bind", programs, programs,
            "--bind", folder_, folder_,
            "--ro-bind", folder_ + "/flatpak-info", "/.flatpak-info",
            "--chdir", folder_,
            "--setenv", "XDG_RUNTIME_DIR", folder_ + "/sandbox-run", "--"};
}

std::unique_ptr<Child> PortalDesktop::sandboxed(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = sandboxArguments();
    // Goes in before the closing "--", where bwrap still reads options. It overrides the real bus
    // address from environment(), so the program talks to the proxy.
    all.insert(all.end() - 1, {"--setenv", "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_ + "/proxy-bus"});
    all.push_back(program);
    all.insert(all.end(), arguments.begin(), arguments.end());
    return std::make_unique<Child>("bwrap", all, Launch{environment()});
}

std::unique_ptr<Child> PortalDesktop::unsandboxed(const std::string& program,
                                                  const std::vector<std::string>& arguments) {
    std::vector<std::string> variables = environment();
    // environment() lists this name bare, which removes it; changes are applied in order, so this
    // later entry wins.
    variables.push_back("VANTRY_CAMERA_PORTAL=1");
    return std::make_unique<Child>(program, arguments, Launch{variables, folder_});
}

void PortalDesktop::storePermission(const std::string& answer, const std::string& app) {
    GDBusConnection* bus = connectTo(busAddress_);
    const char* answers[] = {answer.c_str(), nullptr};
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, storeName, storePath, storeName, "SetPermission",
        g_variant_new("(sbss^as)", "devices", true, "camera", app.c_str(), answers), nullptr, G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot store the permission: " + message);
    }
    g_variant_unref(reply);
}

std::string PortalDesktop::storedPermission() {
    GDBusConnection* bus = connectTo(busAddress_);
    GVariant* reply = g_dbus_connection_call_sync(bus, storeName, storePath, storeName, "Lookup",
                                                  g_variant_new("(ss)", "devices", "camera"),
                                                  G_VARIANT_TYPE("(a{sas}v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                  nullptr);
    g_object_unref(bus);
    std::string stored;
    // A failed call, such as a lookup in a table nobody has written, counts as no stored answer.
    if (!reply) return stored;
    GVariant* table = g_variant_get_child_value(reply, 0);
    const gchar** answers = nullptr;
    // The array is newly allocated but its strings still belong to table, so the answer is copied
    // before table is released and only the array is freed.
    if (g_variant_lookup(table, appId, "^a&s", &answers) && answers && answers[0]) stored = answers[0];
    g_free(answers);
    g_variant_unref(table);
    g_variant_unref(reply);
    return stored;
}

std::optional<std::string> PortalDesktop::dialogLine(std::chrono::milliseconds timeout) {
    return dialog_->readLine(timeout);
}

}  // namespace capture_testing
