#include "platform/linux/shell/dbus_remote_client.h"

#include <gio/gio.h>

#include <string>

#include "platform/linux/shell/remote_bus.h"

namespace kc::platform::linux_desktop {

namespace {

// A copy that is stopped or stuck must not hold the command line for long.
constexpr int kAnswerBoundMs = 5000;

using ports::RemoteAnswer;

RemoteAnswer failed(GError* error) {
    RemoteAnswer answer{RemoteAnswer::Kind::Failed, {}, error ? error->message : "unknown error"};
    if (error) g_error_free(error);
    return answer;
}

RemoteAnswer notRunning() { return {RemoteAnswer::Kind::NotRunning, {}, ""}; }

struct Bus {
    GDBusConnection* connection = nullptr;
    ~Bus() {
        if (connection) g_object_unref(connection);
    }
};

// The unique name of the running copy, or empty when none runs.
std::string ownerOf(GDBusConnection* bus) {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetNameOwner", g_variant_new("(s)", kRemoteBusName), G_VARIANT_TYPE("(s)"),
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerBoundMs, nullptr, nullptr);
    if (!reply) return "";
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string name = owner;
    g_variant_unref(reply);
    return name;
}

ports::AppStatus statusOf(GVariant* properties) {
    ports::AppStatus status;
    const gchar* text = nullptr;
    gint32 battery = -1;
    gboolean flag = FALSE;
    if (g_variant_lookup(properties, "Connection", "&s", &text)) status.connection = text;
    if (g_variant_lookup(properties, "Battery", "i", &battery) && battery >= 0) status.battery = battery;
    if (g_variant_lookup(properties, "Charging", "b", &flag)) status.charging = flag;
    if (g_variant_lookup(properties, "State", "&s", &text)) status.state = text;
    if (g_variant_lookup(properties, "Firmware", "&s", &text)) status.firmware = text;
    if (g_variant_lookup(properties, "KeyClicks", "b", &flag)) status.keyClicks = flag;
    if (g_variant_lookup(properties, "Feedback", "b", &flag)) status.feedback = flag;
    if (g_variant_lookup(properties, "LastEvent", "&s", &text)) status.lastEvent = text;
    return status;
}

RemoteAnswer readStatus(GDBusConnection* bus, const std::string& owner) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, owner.c_str(), kRemoteObjectPath, "org.freedesktop.DBus.Properties", "GetAll",
                                    g_variant_new("(s)", kRemoteInterface), G_VARIANT_TYPE("(a{sv})"),
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerBoundMs, nullptr, &error);
    if (!reply) {
        // It quit between the two questions.
        if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
            g_error_free(error);
            return notRunning();
        }
        return failed(error);
    }
    GVariant* properties = g_variant_get_child_value(reply, 0);
    RemoteAnswer answer{RemoteAnswer::Kind::Done, statusOf(properties), ""};
    g_variant_unref(properties);
    g_variant_unref(reply);
    return answer;
}

// Connects and finds the running copy; an answer when there is nothing to ask.
std::optional<RemoteAnswer> connect(Bus& bus, std::string& owner) {
    GError* error = nullptr;
    bus.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus.connection) return failed(error);
    owner = ownerOf(bus.connection);
    if (owner.empty()) return notRunning();
    return std::nullopt;
}

struct Watch {
    GDBusConnection* bus;
    std::string owner;
    const std::function<void(const ports::AppStatus&)>* onStatus;
    std::optional<ports::AppStatus> last;
    RemoteAnswer ended;
    GMainLoop* loop;
};

void readAgain(Watch& watch) {
    RemoteAnswer answer = readStatus(watch.bus, watch.owner);
    if (answer.kind != RemoteAnswer::Kind::Done) {
        watch.ended = answer;
        g_main_loop_quit(watch.loop);
        return;
    }
    if (watch.last == answer.status) return;
    watch.last = answer.status;
    (*watch.onStatus)(answer.status);
}

}  // namespace

RemoteAnswer DBusRemoteClient::status() {
    Bus bus;
    std::string owner;
    if (auto early = connect(bus, owner)) return *early;
    return readStatus(bus.connection, owner);
}

RemoteAnswer DBusRemoteClient::send(ports::RemoteCommand command) {
    Bus bus;
    std::string owner;
    if (auto early = connect(bus, owner)) return *early;
    const char* method = "Show";
    GVariant* parameters = nullptr;
    switch (command) {
        case ports::RemoteCommand::KeyClicksOn:
        case ports::RemoteCommand::KeyClicksOff:
            method = "SetKeyClicks";
            parameters = g_variant_new("(b)", command == ports::RemoteCommand::KeyClicksOn);
            break;
        case ports::RemoteCommand::Show: method = "Show"; break;
        case ports::RemoteCommand::Quit: method = "Quit"; break;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus.connection, owner.c_str(), kRemoteObjectPath, kRemoteInterface,
                                                  method, parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  kAnswerBoundMs, nullptr, &error);
    if (!reply) return failed(error);
    g_variant_unref(reply);
    return {RemoteAnswer::Kind::Done, {}, ""};
}

RemoteAnswer DBusRemoteClient::watch(const std::function<void(const ports::AppStatus&)>& onStatus) {
    Bus bus;
    std::string owner;
    if (auto early = connect(bus, owner)) return *early;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Watch watch{bus.connection, owner, &onStatus, std::nullopt, notRunning(), g_main_loop_new(context, FALSE)};
    // Subscribed before the first read, so no change falls between them.
    guint changes = g_dbus_connection_signal_subscribe(
        bus.connection, owner.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged", kRemoteObjectPath,
        kRemoteInterface, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
            readAgain(*static_cast<Watch*>(data));
        },
        &watch, nullptr);
    guint gone = g_dbus_connection_signal_subscribe(
        bus.connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        kRemoteBusName, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
            auto& watch = *static_cast<Watch*>(data);
            const gchar* newOwner = nullptr;
            g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
            if (watch.owner != newOwner) g_main_loop_quit(watch.loop);
        },
        &watch, nullptr);
    readAgain(watch);
    if (watch.last) g_main_loop_run(watch.loop);
    g_dbus_connection_signal_unsubscribe(bus.connection, changes);
    g_dbus_connection_signal_unsubscribe(bus.connection, gone);
    g_main_loop_unref(watch.loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return watch.ended;
}

}  // namespace kc::platform::linux_desktop
