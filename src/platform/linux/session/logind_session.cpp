/*
 * Follows over the system bus whether the user's login session is active, and hands each change to
 * the callback. When logind appears, resolve() starts a chain of asynchronous calls that finds a
 * session, by way of the user's graphical session if need be, and ends in follow(), which
 * subscribes to its changes and reads Active. Every outcome goes through report(), which drops
 * repeats. generation_ ties answers to the search that asked for them, so late ones are ignored. A
 * system without logind counts as active; a logind that was lost or can't be read counts as
 * inactive, with a reason.
 */
#include "platform/linux/session/logind_session.h"

#include <unistd.h>

#include <memory>

#include "log/log.h"

namespace kc::platform::linux_desktop {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kUser = "org.freedesktop.login1.User";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// For each call, not for the whole search: GetSession, GetUser, Display and Active one after
// another may take close to 20 s.
constexpr int kCallTimeoutMs = 5000;

// Takes ownership of the error and frees it, so the caller must not use it afterwards. Stripping
// removes the D-Bus error name GDBus puts before the message.
std::string describe(GError* error) {
    if (error) g_dbus_error_strip_remote_error(error);
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

void noLogind(const std::string& reason) {
    log::info(log::target::keyclicks,
              "key clicks: no logind to ask about the login session, the keyboards are held as on a seat of one "
              "user: " +
                  reason);
}

}  // namespace

// What one call in flight carries to onReply. The generation is the one current when the call was
// sent; self may be dangling by the time a cancelled call comes back.
struct LogindSession::Call {
    LogindSession* self;
    unsigned generation;
    Handler handler;
};

LogindSession::LogindSession(GDBusConnection* bus, Changed changed)
    : cancellable_(g_cancellable_new()), changed_(std::move(changed)) {
    if (bus) {
        // Either way bus_ ends up holding one reference of its own, which the destructor releases.
        bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    } else {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (!bus_) {
            noLogind(describe(error));
            // This runs the callback inside the constructor, before the caller has the object, so
            // the callback must not count on having it.
            report({true, ""});
            return;
        }
    }
    // No signal name is given, so all of the manager's signals arrive and onManagerSignal picks
    // out the two it needs.
    managerSignals_ =
        g_dbus_connection_signal_subscribe(bus_, kLogind, kManager, nullptr, kManagerPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &LogindSession::onManagerSignal, this, nullptr);
    // Started if it can be; a logind that restarts is found again.
    nameWatch_ = g_bus_watch_name_on_connection(bus_, kLogind, G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
                                                &LogindSession::onAppeared, &LogindSession::onVanished, this, nullptr);
}

LogindSession::~LogindSession() {
    // Calls in flight still come back to onReply after this; the cancelled error is how it knows
    // to leave the object alone. The connection goes last, since unsubscribing needs it.
    g_cancellable_cancel(cancellable_);
    if (nameWatch_) g_bus_unwatch_name(nameWatch_);
    if (managerSignals_) g_dbus_connection_signal_unsubscribe(bus_, managerSignals_);
    if (sessionSignals_) g_dbus_connection_signal_unsubscribe(bus_, sessionSignals_);
    g_object_unref(cancellable_);
    if (bus_) g_object_unref(bus_);
}

void LogindSession::onAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<LogindSession*>(data);
    self->logindSeen_ = true;
    self->resolve();
}

// Also called at the start when nobody owns the name. logindSeen_ tells the cases apart: never
// seen means a system without logind, reported as active; seen before means the state is lost,
// reported as inactive. Raising the generation keeps an answer still on its way from overriding
// either report.
void LogindSession::onVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<LogindSession*>(data);
    ++self->generation_;
    self->forget();
    if (self->logindSeen_) return self->cannotFollow("logind left the system bus");
    noLogind("the name org.freedesktop.login1 has no owner");
    self->report({true, ""});
}

void LogindSession::onManagerSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                    GVariant* parameters, gpointer data) {
    auto* self = static_cast<LogindSession*>(data);
    // Both signals wanted here carry a session id and an object path; others of the manager have
    // other types and would not unpack.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(so)"))) return;
    const gchar* path = nullptr;
    g_variant_get(parameters, "(&s&o)", nullptr, &path);
    if (g_strcmp0(signal, "SessionRemoved") == 0 && !self->path_.empty() && self->path_ == path) {
        // The loss is reported before the new search, so the session counts as inactive while the
        // answers are awaited.
        self->forget();
        self->cannotFollow("the login session ended");
        self->resolve();
    } else if (g_strcmp0(signal, "SessionNew") == 0 && self->path_.empty() && self->logindSeen_) {
        // The user's graphical session may be the one that just began.
        self->resolve();
    }
}

// Sends one request to logind and returns at once; the handler runs later from onReply, if no
// newer search has begun. A non-null reply has the given type, as GDBus turns any other into an
// error, so handlers unpack it unchecked.
void LogindSession::call(const std::string& path, const char* interface, const char* method, GVariant* args,
                         const GVariantType* replyType, Handler handler) {
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): owned by the call in flight, freed by its answer
    auto* pending = new Call{this, generation_, handler};
    g_dbus_connection_call(bus_, kLogind, path.c_str(), interface, method, args, replyType,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancellable_, &LogindSession::onReply,
                           pending);
}

void LogindSession::onReply(GObject* source, GAsyncResult* result, gpointer data) {
    // Owns the request from here on, so every return frees it, the cancelled one included.
    std::unique_ptr<Call> pending(static_cast<Call*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Cancelled only by the destructor: the object is gone, so not touched.
    if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    LogindSession& self = *pending->self;
    const std::string why = reply ? "" : describe(error);
    // If a search of generation 3 is waiting for GetSession when SessionNew starts generation 4,
    // the answer marked 3 is dropped here and can't set path_ behind the newer search.
    if (pending->generation == self.generation_) (self.*pending->handler)(reply, why);
    // The reply lives only as long as the handler runs; a handler must copy any string it wants to
    // keep.
    if (reply) g_variant_unref(reply);
}

// The generation goes up before the call is sent, so the new request carries the new number and
// all earlier ones are stale.
void LogindSession::resolve() {
    ++generation_;
    forget();
    call(kManagerPath, kManager, "GetSession", g_variant_new("(s)", "auto"), G_VARIANT_TYPE("(o)"),
         &LogindSession::autoSessionFound);
}

void LogindSession::autoSessionFound(GVariant* reply, const std::string& error) {
    if (reply) {
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        return follow(path);
    }
    // Started by the user's service manager, as desktops start their apps
    // and autostart entries: the seat is the user's graphical session's.
    noSessionBecause_ = error;
    call(kManagerPath, kManager, "GetUser", g_variant_new("(u)", static_cast<guint32>(getuid())), G_VARIANT_TYPE("(o)"),
         &LogindSession::userFound);
}

void LogindSession::userFound(GVariant* reply, const std::string& error) {
    // Both reasons are given, since the first failure is what led to this second way.
    if (!reply) return cannotFollow(noSessionBecause_ + "; " + error);
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    call(path, kProperties, "Get", g_variant_new("(ss)", kUser, "Display"), G_VARIANT_TYPE("(v)"),
         &LogindSession::displayFound);
}

void LogindSession::displayFound(GVariant* reply, const std::string& error) {
    if (!reply) return cannotFollow(noSessionBecause_ + "; can't read the user's graphical session: " + error);
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string path;
    // Any other type leaves the path empty and is treated as no graphical session.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE("(so)"))) {
        const gchar* display = nullptr;
        g_variant_get(value, "(&s&o)", nullptr, &display);
        path = display;
    }
    // The display string points into this value, which is why it was copied into path first.
    g_variant_unref(value);
    // "/" is logind's way of saying none.
    if (path.empty() || path == "/")
        return cannotFollow(noSessionBecause_ + "; the user has no graphical session either");
    follow(path);
}

// Each search gets here at most once, after the forget() in resolve(), so no earlier subscription
// is overwritten and leaked.
void LogindSession::follow(const std::string& path) {
    path_ = path;
    // Subscribed before the first read, so no change falls between the two.
    sessionSignals_ = g_dbus_connection_signal_subscribe(bus_, kLogind, kProperties, "PropertiesChanged", path_.c_str(),
                                                         kSession, G_DBUS_SIGNAL_FLAGS_NONE,
                                                         &LogindSession::onPropertiesChanged, this, nullptr);
    readActive();
}

// Can be called with nothing followed: a zero id means no subscription. The empty path_ lets
// SessionNew start a search again.
void LogindSession::forget() {
    if (sessionSignals_) g_dbus_connection_signal_unsubscribe(bus_, sessionSignals_);
    sessionSignals_ = 0;
    path_.clear();
}

void LogindSession::readActive() {
    call(path_, kProperties, "Get", g_variant_new("(ss)", kSession, "Active"), G_VARIANT_TYPE("(v)"),
         &LogindSession::activeRead);
}

void LogindSession::activeRead(GVariant* reply, const std::string& error) {
    if (!reply) return cannotFollow("can't read whether the login session is active: " + error);
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The type inside the variant isn't covered by the reply check, so it is tested before
    // reading.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        report({g_variant_get_boolean(value) == TRUE, ""});
    else
        cannotFollow("logind's Active is not a boolean");
    g_variant_unref(value);
}

// The subscription already filters on the Session interface as first argument, so only the changed
// values and the invalidated names are looked at.
void LogindSession::onPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                        GVariant* parameters, gpointer data) {
    auto* self = static_cast<LogindSession*>(data);
    if (self->path_.empty() || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    gboolean active = FALSE;
    if (g_variant_lookup(changed, "Active", "b", &active)) {
        self->report({active == TRUE, ""});
    } else {
        // An invalidated property is named without its new value, so Active has to be read again.
        GVariant* invalidated = g_variant_get_child_value(parameters, 2);
        gsize count = 0;
        const gchar** names = g_variant_get_strv(invalidated, &count);
        for (gsize i = 0; i < count; ++i)
            if (g_strcmp0(names[i], "Active") == 0) self->readActive();
        // Only the array is freed; the names in it belong to the invalidated variant.
        g_free(names);
        g_variant_unref(invalidated);
    }
    g_variant_unref(changed);
}

void LogindSession::cannotFollow(const std::string& why) { report({false, why}); }

void LogindSession::report(const SessionState& state) {
    // reported_ lets the first state through even if it equals the initial state_. A first active
    // state calls the callback without a log line; the same again does nothing; inactive and then
    // active each log and call it.
    if (reported_ && state == state_) return;
    if (!state.unknown.empty())
        log::warn(log::target::keyclicks,
                  "key clicks: can't follow the login session, the keyboards are let go: " + state.unknown);
    else if (!state.active)
        log::info(log::target::keyclicks, "key clicks: the login session is not active, the keyboards are let go");
    else if (reported_)
        log::info(log::target::keyclicks, "key clicks: the login session is active again");
    reported_ = true;
    state_ = state;
    // Called last, with state_ already up to date. The callback must not destroy this object:
    // onManagerSignal, for one, goes on to resolve() afterwards.
    if (changed_) changed_(state);
}

}  // namespace kc::platform::linux_desktop
