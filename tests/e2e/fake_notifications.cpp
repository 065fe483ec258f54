// Stands in for the desktop's notification server on a private session bus:
// owns org.freedesktop.Notifications and prints one line a notification,
// "notify <id> <icon>|<summary>|<body>|<actions, comma-separated>", the icon
// being the app icon or the image-path hint. The
// line "invoke <id> <action>" on standard input chooses that action.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// Null until the bus is acquired, so an "invoke" line read before that is dropped without an
// "invoked" answer.
GDBusConnection* bus = nullptr;
// Raised before use, so the first new notification gets id 1; 0 stays free because Notify takes a
// replaces value of 0 to mean a new one.
guint32 lastId = 0;

const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
    std::string name = method;
    if (name == "Notify") {
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        GVariantIter* actions = nullptr;
        GVariant* hints = nullptr;
        // The "&s" strings point into the parameters and must not be freed, while the actions
        // iterator and the hints are handed over and released below. The last nullptr skips the
        // timeout.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                      nullptr);
        const gchar* image = nullptr;
        // The path found here is borrowed from the hints, which is why they are unreferenced only
        // after the line is printed.
        if (!*icon && g_variant_lookup(hints, "image-path", "&s", &image)) icon = image;
        std::string list;
        const gchar* action = nullptr;
        // Actions alternate key and label, so the even places hold the keys: "default", "Open",
        // "later", "Later" is listed as "default,later".
        for (int i = 0; g_variant_iter_next(actions, "&s", &action); ++i)
            if (i % 2 == 0) list += (list.empty() ? "" : ",") + std::string(action);
        g_variant_iter_free(actions);
        // A replacement keeps its id and leaves the counter alone: with lastId at 3, replacing 2
        // prints 2 and the next new notification gets 4.
        guint32 id = replaces ? replaces : ++lastId;
        std::printf("notify %u %s|%s|%s|%s\n", id, icon, summary, body, list.c_str());
        std::fflush(stdout);
        g_variant_unref(hints);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (name == "GetCapabilities") {
        const gchar* caps[] = {"actions", "body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "kestrov", "1", "1.2"));
    } else {
        // Of the methods in kInterface, CloseNotification ends up here; it has no out arguments,
        // so a null value is its whole reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

gboolean onInput(GIOChannel* input, GIOCondition, gpointer) {
    gchar* line = nullptr;
    // End of input or a read error removes this watch, but the main loop and the bus name carry
    // on.
    if (g_io_channel_read_line(input, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
    // The stream copies the text, so the line can be freed at once; g_strstrip trims in place and
    // returns the same pointer.
    std::istringstream words(g_strstrip(line));
    g_free(line);
    std::string command, action;
    guint32 id = 0;
    words >> command >> id >> action;
    if (command == "invoke" && bus) {
        g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                      "ActionInvoked", g_variant_new("(us)", id, action.c_str()), nullptr);
        // Emitting only queues the signal. The flush writes it out before the "invoked" line tells
        // the reader that it was sent.
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        std::printf("invoked %u %s\n", id, action.c_str());
        std::fflush(stdout);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
    GIOChannel* input = g_io_channel_unix_new(0);
    // Any condition: a closed or missing standard input ends the watch instead of spinning.
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL), onInput, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
    // GLib calls these in order: connection acquired, name acquired, name lost. The name going to
    // another owner, or no bus at all, ends the process with status 1.
    g_bus_own_name(
        G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection* connection, const gchar*, gpointer data) {
            auto* info = static_cast<GDBusNodeInfo*>(data);
            bus = connection;
            // Registered before the name is requested, so a client that sees the name, or a test
            // that reads "ready", finds an object that answers.
            g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", info->interfaces[0],
                                              &vtable, nullptr, nullptr, nullptr);
        },
        [](GDBusConnection*, const gchar*, gpointer) {
            std::printf("ready\n");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar*, gpointer) { std::_Exit(1); }, node, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
}
