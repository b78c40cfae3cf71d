// An Access dialog backend for xdg-desktop-portal in tests. Its one argument
// says how every dialog ends: "grant", "deny", "cancel" or "silent" (never
// answered). On stdout: "ready" once it owns its bus name, then "dialog
// <app id>" for each dialog shown and "closed" when the portal closes one.
#include <cstdio>
#include <string>

#include <gio/gio.h>

namespace {

constexpr const char* busName = "org.freedesktop.impl.portal.desktop.vantrytest";
constexpr const char* objectPath = "/org/freedesktop/portal/desktop";

// onAccessCall picks its arguments by position: the handle is child 0 and the app id child 1. The
// two out arguments form the (ua{sv}) reply that noAnswer builds.
constexpr const char* accessXml =
    "<node><interface name='org.freedesktop.impl.portal.Access'>"
    "<method name='AccessDialog'>"
    "<arg type='o' name='handle' direction='in'/><arg type='s' name='app_id' direction='in'/>"
    "<arg type='s' name='parent_window' direction='in'/><arg type='s' name='title' direction='in'/>"
    "<arg type='s' name='subtitle' direction='in'/><arg type='s' name='body' direction='in'/>"
    "<arg type='a{sv}' name='options' direction='in'/>"
    "<arg type='u' name='response' direction='out'/><arg type='a{sv}' name='results' direction='out'/>"
    "</method></interface></node>";

constexpr const char* requestXml =
    "<node><interface name='org.freedesktop.impl.portal.Request'><method name='Close'/></interface></node>";

std::string answer;
GDBusNodeInfo* requestInfo = nullptr;
GDBusMethodInvocation* pending = nullptr;  // the unanswered dialog, while silent

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Output to a pipe is buffered in blocks; without the flush the waiting test wouldn't see the
    // line.
    std::fflush(stdout);
}

GVariant* noAnswer(guint32 response) {
    // The results dictionary is part of the method's signature, so it is sent even though it is
    // empty. The "@" inserts the ready-made array as it is.
    return g_variant_new("(u@a{sv})", response, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
}

void onRequestCall(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                   GDBusMethodInvocation* invocation, gpointer) {
    say("closed");
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // A dialog taken away ends as one dismissed.
    if (pending) {
        // Returning a value uses up the invocation, so the pointer is cleared to keep a second
        // Close from answering it again.
        g_dbus_method_invocation_return_value(pending, noAnswer(2));
        pending = nullptr;
    }
}

void onAccessCall(GDBusConnection* connection, const char*, const char*, const char*, const char*,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    const char* handle = nullptr;
    const char* appId = nullptr;
    // The "&" borrows the strings from parameters: they need no freeing and last only as long as
    // it does.
    g_variant_get_child(parameters, 0, "&o", &handle);
    g_variant_get_child(parameters, 1, "&s", &appId);
    say(std::string("dialog ") + appId);
    if (answer == "silent") {
        static const GDBusInterfaceVTable vtable{onRequestCall, nullptr, nullptr, {}};
        // Puts a Request object at the path the portal chose, so that its Close call reaches
        // onRequestCall. The other answers reply at once and need none.
        g_dbus_connection_register_object(connection, handle, requestInfo->interfaces[0], &vtable, nullptr, nullptr,
                                          nullptr);
        // Returning without a reply keeps the portal's call open. There is one slot, so one silent
        // dialog at a time.
        pending = invocation;
        return;
    }
    // The portal grants on 0 only; 1 is a cancelled dialog, 2 any other end.
    const guint32 response = answer == "grant" ? 0 : answer == "cancel" ? 1 : 2;
    g_dbus_method_invocation_return_value(invocation, noAnswer(response));
}

void onBusAcquired(GDBusConnection* connection, const char*, gpointer) {
    // GLib calls this before it asks for the name, so the object is in place by the time "ready"
    // is printed.
    GDBusNodeInfo* access = g_dbus_node_info_new_for_xml(accessXml, nullptr);
    static const GDBusInterfaceVTable vtable{onAccessCall, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, objectPath, access->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
}

void onNameAcquired(GDBusConnection*, const char*, gpointer) { say("ready"); }

// Also called when there is no session bus or the name can't be had, so the program then ends
// instead of waiting forever.
void onNameLost(GDBusConnection*, const char*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

int main(int argc, char** argv) {
    answer = argc > 1 ? argv[1] : "";
    // Status 2 means a wrong argument; status 1 below means the bus name was lost or never owned.
    if (answer != "grant" && answer != "deny" && answer != "cancel" && answer != "silent") return 2;
    requestInfo = g_dbus_node_info_new_for_xml(requestXml, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, false);
    g_bus_own_name(G_BUS_TYPE_SESSION, busName, G_BUS_NAME_OWNER_FLAGS_NONE, onBusAcquired, onNameAcquired,
                   onNameLost, loop, nullptr);
    g_main_loop_run(loop);
    return 1;
}
