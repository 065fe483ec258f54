/*
 * Follows over D-Bus whether this process's login session is active. The constructor asks logind
 * for the session's path; the reply subscribes to that session's property changes and then reads
 * the current value. Both the read and the signals end in report(), which passes a value on only
 * when it differs from the last. The calls are asynchronous, so their replies need a running GLib
 * main loop. If the bus or a call fails, a warning is logged and nothing is retried.
 */
#include "platform/linux/session/logind_session.h"

#include <unistd.h>

#include "log/log.h"

namespace kc::platform::linux_desktop {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr int kCallTimeoutMs = 5000;

// Takes over the error and frees it once its message is copied; null is allowed.
std::string describe(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

LogindSession::LogindSession(GDBusConnection* bus, Changed changed)
    : cancellable_(g_cancellable_new()), changed_(std::move(changed)) {
    if (bus) {
        // Takes a reference of its own, so the destructor can release the bus the same way in both
        // cases.
        bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    } else {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (!bus_) {
            unavailable(describe(error));
            return;
        }
    }
    // GDBus turns a reply of any type but "(o)" into an error, so sessionFound() can unpack it
    // unchecked.
    g_dbus_connection_call(bus_, kLogind, kManagerPath, kManager, "GetSessionByPID",
                           g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_,
                           &LogindSession::onReply<&LogindSession::sessionFound>, this);
}

LogindSession::~LogindSession() {
    // A reply may still arrive after this object is gone. Cancelling makes it end with the
    // cancelled error, which onReply() checks before it touches the object.
    g_cancellable_cancel(cancellable_);
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(cancellable_);
    if (bus_) g_object_unref(bus_);
}

void LogindSession::unavailable(const std::string& reason) {
    log::warn(log::target::keyclicks,
              "key clicks: can't follow the login session (the keyboards stay taken while another user has the "
              "screen): " +
                  reason);
}

// The handler is a template argument, which leaves the user data free for the object. It only
// borrows the reply, released here afterwards.
template <void (LogindSession::*handle)(GVariant* reply)>
void LogindSession::onReply(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Cancelled only by the destructor: the object is gone, so not touched.
    if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    auto* self = static_cast<LogindSession*>(data);
    if (!reply) return self->unavailable(describe(error));
    (self->*handle)(reply);
    g_variant_unref(reply);
}

void LogindSession::sessionFound(GVariant* reply) {
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // "&o" points into the reply, which is released after this handler, so the path is copied.
    path_ = path;
    // Subscribed before the first read, so no change falls between the two.
    subscription_ = g_dbus_connection_signal_subscribe(bus_, kLogind, kProperties, "PropertiesChanged", path_.c_str(),
                                                       kSession, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &LogindSession::onPropertiesChanged, this, nullptr);
    readActive();
}

void LogindSession::readActive() {
    g_dbus_connection_call(bus_, kLogind, path_.c_str(), kProperties, "Get", g_variant_new("(ss)", kSession, "Active"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_,
                           &LogindSession::onReply<&LogindSession::activeRead>, this);
}

void LogindSession::activeRead(GVariant* reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // Get wraps the property in a variant that could hold any type; anything but a boolean is
    // ignored.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) report(g_variant_get_boolean(value));
    g_variant_unref(value);
}

void LogindSession::onPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                        GVariant* parameters, gpointer data) {
    auto* self = static_cast<LogindSession*>(data);
    // The subscription does not check the signal's types, so this must come before the children
    // are taken out.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    gboolean active = FALSE;
    if (g_variant_lookup(changed, "Active", "b", &active)) {
        self->report(active);
    } else {
        // A property can also be listed as changed without its new value, which then has to be
        // read again.
        GVariant* invalidated = g_variant_get_child_value(parameters, 2);
        gsize count = 0;
        const gchar** names = g_variant_get_strv(invalidated, &count);
        for (gsize i = 0; i < count; ++i)
            if (g_strcmp0(names[i], "Active") == 0) self->readActive();
        // Only the array is freed: the strings belong to the variant, which is released after it.
        g_free(names);
        g_variant_unref(invalidated);
    }
    g_variant_unref(changed);
}

void LogindSession::report(bool active) {
    const int now = active ? 1 : 0;
    // A negative known_ means nothing was reported yet, so the first value gets through. Active,
    // active, inactive calls back twice: true, then false.
    if (known_ == now) return;
    const bool first = known_ < 0;
    known_ = now;
    // An active session at the start is the usual case and isn't logged.
    if (!first || !active)
        log::info(log::target::keyclicks,
                  active ? "key clicks: the login session is active again"
                         : "key clicks: the login session is not active, the keyboards are let go");
    if (changed_) changed_(active);
}

}  // namespace kc::platform::linux_desktop
