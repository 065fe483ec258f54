/*
 * Boils D-Bus traffic from the tray watcher down to one yes or no, passed on only when it changes.
 * The name watch records the current owner and starts a property read, the owner's signals start
 * further reads, and losing the name answers no without a read. Replies come back through onRead,
 * which drops those meant for an earlier owner. No lock guards the state, so callbacks and
 * destruction belong on one main context.
 */
#include "platform/linux/shell/tray_host_watch.h"

#include <memory>

#include "log/log.h"

namespace kc::platform::linux_desktop {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr int kCallTimeoutMs = 5000;

struct Read {
    TrayHostWatch* watch;
    unsigned generation;
};

}  // namespace

TrayHostWatch::TrayHostWatch(GDBusConnection* bus, Changed changed)
    : cancellable_(g_cancellable_new()), changed_(std::move(changed)) {
    if (bus) {
        bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    } else {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        // Without a bus the answer is "no", given from inside the constructor, so the callback may
        // run before the caller holds the object. Both ids stay 0, and the destructor then skips
        // them.
        if (!bus_) {
            log::warn(log::target::tray,
                      std::string("can't look for the desktop's tray: ") + (error ? error->message : "no session bus"));
            if (error) g_error_free(error);
            report(false);
            return;
        }
    }
    // Host registrations come as the watcher's own signals; KDE's watcher also
    // says when one leaves. Any of them means: ask again.
    subscription_ =
        g_dbus_connection_signal_subscribe(bus_, kWatcher, kWatcher, nullptr, kWatcherPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &TrayHostWatch::onWatcherSignal, this, nullptr);
    // GLib calls one of the two handlers as soon as it knows the present owner, so a first answer
    // needs no signal.
    nameWatch_ = g_bus_watch_name_on_connection(bus_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &TrayHostWatch::onAppeared, &TrayHostWatch::onVanished, this, nullptr);
}

TrayHostWatch::~TrayHostWatch() {
    // The pending call still finishes later, with the cancelled error, and by that onRead knows
    // not to touch this object.
    g_cancellable_cancel(cancellable_);
    if (nameWatch_) g_bus_unwatch_name(nameWatch_);
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(cancellable_);
    if (bus_) g_object_unref(bus_);
}

void TrayHostWatch::onAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    auto* self = static_cast<TrayHostWatch*>(data);
    self->owner_ = owner;
    // Raised before the read, so that the request carries the new owner's number.
    ++self->generation_;
    self->readRegistered();
}

void TrayHostWatch::onVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<TrayHostWatch*>(data);
    self->owner_.clear();
    ++self->generation_;
    self->report(false);
}

void TrayHostWatch::onWatcherSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                    GVariant*, gpointer data) {
    auto* self = static_cast<TrayHostWatch*>(data);
    // Signals carry the sender's unique name, so a late one from a former owner is ignored.
    if (!self->owner_.empty() && g_strcmp0(sender, self->owner_.c_str()) == 0) self->readRegistered();
}

void TrayHostWatch::readRegistered() {
    // The answer under way may be older than the event that led here, so it can't stand in for a
    // new read.
    if (reading_) {
        readAgain_ = true;
        return;
    }
    reading_ = true;
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): owned by the call in flight, freed by its answer
    auto* read = new Read{this, generation_};
    g_dbus_connection_call(bus_, owner_.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancellable_, &TrayHostWatch::onRead, read);
}

void TrayHostWatch::onRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Read> read(static_cast<Read*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Cancelled only by the destructor: the watch is gone, so not touched.
    if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    TrayHostWatch& self = *read->watch;
    self.reading_ = false;
    // Comes before the generation check, so that a dropped answer still leads to a fresh read. If
    // the owner leaves and another appears during read 1, the generation goes from 1 to 3: answer
    // 1 is dropped and the next read carries 3.
    if (self.readAgain_) {
        self.readAgain_ = false;
        if (!self.owner_.empty()) self.readRegistered();
    }
    if (read->generation != self.generation_) {
        if (error) g_error_free(error);
        if (reply) g_variant_unref(reply);
        return;
    }
    bool present = false;
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // A value of another type counts as no host.
        present = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
    } else {
        // A watcher that can't say whether a host is there shows no icons we know of.
        log::warn(log::target::tray, std::string("can't ask the desktop's tray watcher about its hosts: ") +
                                         (error ? error->message : "no answer"));
        if (error) g_error_free(error);
    }
    self.report(present);
}

void TrayHostWatch::report(bool present) {
    const int now = present ? 1 : 0;
    if (known_ == now) return;
    // Stored before the callback, so a nested report compares with the new value. The initial -1
    // equals neither 0 nor 1, which lets the first answer through.
    known_ = now;
    if (changed_) changed_(present);
}

}  // namespace kc::platform::linux_desktop
