#include "platform/linux/shell/dbus_remote_control.h"

#include <gio/gio.h>
#include <unistd.h>

#include <string>

#include "log/log.h"
#include "platform/linux/shell/remote_bus.h"

namespace kc::platform::linux_desktop {

namespace {

GVariant* propertyValue(const ports::AppStatus& status, const std::string& name) {
    if (name == "Connection") return g_variant_new_string(status.connection.c_str());
    if (name == "Battery") return g_variant_new_int32(status.battery.value_or(-1));
    if (name == "Charging") return g_variant_new_boolean(status.charging);
    if (name == "State") return g_variant_new_string(status.state.c_str());
    if (name == "Firmware") return g_variant_new_string(status.firmware.c_str());
    if (name == "KeyClicks") return g_variant_new_boolean(status.keyClicks);
    if (name == "Feedback") return g_variant_new_boolean(status.feedback);
    if (name == "LastEvent") return g_variant_new_string(status.lastEvent.c_str());
    return nullptr;
}

constexpr const char* kProperties[] = {"Connection", "Battery",   "Charging", "State",
                                       "Firmware",   "KeyClicks", "Feedback", "LastEvent"};

void onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<DBusRemoteControl*>(self)->call(sender, method, parameters, invocation);
}

GVariant* onProperty(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* name,
                     GError** error, gpointer self) {
    GVariant* value = static_cast<DBusRemoteControl*>(self)->property(sender, name);
    if (!value) g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "not this user's app");
    return value;
}

}  // namespace

Status DBusRemoteControl::serve(ports::RemoteHandlers handlers) {
    handlers_ = std::move(handlers);
    bus_ = g_application_get_dbus_connection(application_);
    if (!bus_) return failure("no session bus");
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kRemoteInterfaceXml, &error);
    if (!node) {
        std::string reason = error->message;
        g_error_free(error);
        return failure(reason);
    }
    static const GDBusInterfaceVTable vtable = {onCall, onProperty, nullptr, {}};
    guint id =
        g_dbus_connection_register_object(bus_, kRemoteObjectPath, node->interfaces[0], &vtable, this, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (id == 0) {
        std::string reason = error->message;
        g_error_free(error);
        bus_ = nullptr;
        return failure(reason);
    }
    shown_ = handlers_.status();
    return success();
}

bool DBusRemoteControl::sameUser(const char* sender) {
    if (!sender) return false;
    if (auto known = checked_.find(sender); known != checked_.end()) return known->second;
    // The bus daemon itself says who is on the other end.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixUser",
        g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    guint32 uid = 0;
    g_variant_get(reply, "(u)", &uid);
    g_variant_unref(reply);
    // Each command line comes with a new name: past 64, the answers start afresh.
    if (checked_.size() >= 64) checked_.clear();
    return checked_[sender] = uid == getuid();
}

void DBusRemoteControl::call(const char* sender, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation) {
    if (!sameUser(sender)) {
        g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED,
                                                      "not this user's app");
        return;
    }
    std::string name = method;
    // Answered first: quitting ends the process before a later reply could go.
    if (name == "SetKeyClicks") {
        gboolean on = FALSE;
        g_variant_get(parameters, "(b)", &on);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        handlers_.command(on ? ports::RemoteCommand::KeyClicksOn : ports::RemoteCommand::KeyClicksOff);
    } else if (name == "Show") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        handlers_.command(ports::RemoteCommand::Show);
    } else if (name == "Quit") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        log::info(log::target::app, "quit from the command line");
        handlers_.command(ports::RemoteCommand::Quit);
    } else {
        g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                      "no such method");
    }
}

GVariant* DBusRemoteControl::property(const char* sender, const char* name) {
    if (!sameUser(sender) || !shown_) return nullptr;
    return propertyValue(*shown_, name);
}

void DBusRemoteControl::statusChanged(const ports::AppStatus& status) {
    runner_.runOnMain([this, status] {
        if (!bus_ || shown_ == status) return;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        for (const char* name : kProperties) {
            GVariant* now = propertyValue(status, name);
            GVariant* before = shown_ ? propertyValue(*shown_, name) : nullptr;
            if (before && g_variant_equal(before, now)) {
                g_variant_unref(g_variant_ref_sink(now));
            } else {
                g_variant_builder_add(&changed, "{sv}", name, now);
            }
            if (before) g_variant_unref(g_variant_ref_sink(before));
        }
        shown_ = status;
        g_dbus_connection_emit_signal(bus_, nullptr, kRemoteObjectPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(sa{sv}as)", kRemoteInterface, &changed, nullptr), nullptr);
    });
}

}  // namespace kc::platform::linux_desktop
