// Stands in for the desktop's tray host on a private session bus: owns
// org.kde.StatusNotifierWatcher and prints "<bus name> <object path>" for
// every item that registers, so a test can read and click its menu. With
// --no-host it is a watcher whose desktop shows no icons; the lines "host"
// and "no-host" on standard input register and unregister the host.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Read by onProperty and changed by onInput. Both run on the one main loop, so no lock is needed.
bool hostRegistered = true;
// Null until the bus connection is there; onInput ignores commands that come earlier and doesn't
// echo them.
GDBusConnection* bus = nullptr;

const char* kInterface = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)";

void onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (std::string(method) == "RegisterStatusNotifierItem") {
        const gchar* item = nullptr;
        g_variant_get(parameters, "(&s)", &item);
        // An item may register with an object path or with a bus name, and the other half is
        // filled in. "/org/example/Item" sent by ":1.42" prints ":1.42 /org/example/Item";
        // "org.example.Tray" prints "org.example.Tray /StatusNotifierItem". The string is borrowed
        // from the parameters, so it isn't freed.
        std::string path = item[0] == '/' ? item : "/StatusNotifierItem";
        std::string service = item[0] == '/' ? sender : item;
        std::printf("%s %s\n", service.c_str(), path.c_str());
        std::fflush(stdout);
    }
    // Every method gets an empty reply, RegisterStatusNotifierHost too, which leaves
    // hostRegistered as it is. Without a reply the caller would wait until its timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                     gpointer) {
    std::string property = name;
    if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(hostRegistered);
    if (property == "ProtocolVersion") return g_variant_new_int32(0);
    // The item list is reported empty even after registrations, since items are printed and not
    // stored.
    return g_variant_new_strv(nullptr, 0);
}

gboolean onInput(GIOChannel* input, GIOCondition, gpointer) {
    gchar* line = nullptr;
    // At the end of input the watch is removed, but the bus service goes on running.
    if (g_io_channel_read_line(input, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
    std::string command = g_strstrip(line);
    g_free(line);
    if ((command == "host" || command == "no-host") && bus) {
        // The flag changes before the signal goes out, so a client that reads the property on the
        // signal gets the new value.
        hostRegistered = command == "host";
        g_dbus_connection_emit_signal(
            bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
            hostRegistered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr, nullptr);
        // The signal is flushed before the echo, so a test that reads the echo knows the signal
        // has left this process.
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        std::printf("%s\n", command.c_str());
        std::fflush(stdout);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--no-host") hostRegistered = false;
    GIOChannel* input = g_io_channel_unix_new(0);
    // Any condition: a closed or missing standard input ends the watch instead of spinning.
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL), onInput, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {onCall, onProperty, nullptr, {}};
    // GLib calls these in order: the first registers the object once the bus is connected, the
    // second prints "ready" once the name is owned. A caller that waits for "ready" therefore
    // finds the object in place. Losing the name, or getting no bus, ends the process with status
    // 1.
    g_bus_own_name(
        G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection* connection, const gchar*, gpointer data) {
            auto* info = static_cast<GDBusNodeInfo*>(data);
            bus = connection;
            g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                              nullptr, nullptr, nullptr);
        },
        [](GDBusConnection*, const gchar*, gpointer) {
            std::printf("ready\n");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar*, gpointer) { std::_Exit(1); }, node, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
}
