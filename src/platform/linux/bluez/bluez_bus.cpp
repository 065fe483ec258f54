/*
 * Carries method calls to BlueZ and feeds the signals it sends to a SignalRouter. Callers block in
 * call() and the methods built on it, while a separate thread runs the GLib loop on which
 * background Connect calls are answered. connection() opens the bus on demand and replaces a
 * closed connection, so each request begins there. The mutex guards the connection, its filter and
 * the set of paths being connected; it is not recursive, so code that holds it must not call
 * connection().
 */
#include "platform/linux/bluez/bluez_bus.h"

#include <pthread.h>

#include "log/log.h"
#include "platform/linux/bluez/dbus_failure.h"
#include "platform/linux/glib_handoff.h"
#include "ports/thread_starter.h"

namespace kc::platform::linux_desktop::bluez {

namespace {

constexpr const char* kBluez = "org.bluez";

// BlueZ is reached only through the system bus: say what is wrong and what to do.
ports::GattFailure noSystemBus(const std::string& cause) {
    return ports::GattFailure::of(ports::GattFailure::Kind::NoSystemBus,
                                  cause +
                                      "; Bluetooth is reached through it: start the system's D-Bus service (for "
                                      "example: sudo systemctl start dbus), or run the app where it can reach the "
                                      "system bus (not in a container without it)");
}

// The arg0 part limits this to changes of BlueZ's own name; otherwise each program joining or
// leaving the bus would send a signal here.
constexpr const char* kBluezOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.bluez'";

// Signals the router looks at; the bus sends nothing else unasked.
constexpr const char* kMatchRules[] = {
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'",
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesRemoved'",
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesAdded'",
    kBluezOwnerRule,
};

// GDBus takes its time limits as int milliseconds: the default of 30 seconds becomes 30000, and a
// fraction of a millisecond is cut off.
int milliseconds(Duration duration) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

}  // namespace

// The thread starts in the body, once the context, loop and router it may touch all exist.
BluezBus::BluezBus(Clock& clock, BusOptions options)
    : clock_(clock),
      options_(std::move(options)),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)),
      router_(std::make_shared<SignalRouter>(context_)) {
    // Named from inside: this library goes without the desktop's starter.
    Result<std::thread> started = ports::PlainThreadStarter().start("bluez-signals", [this] {
        pthread_setname_np(pthread_self(), "bluez-signals");
        // GDBus delivers the answer of an asynchronous call to the default context of the thread
        // that made it, so this ties calls made on this thread to this loop.
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    // Without it no signal arrives: the link then sees no notifications and
    // no connection changes, which its time-outs turn into failures.
    if (started)
        thread_ = std::move(*started);
    else
        log::error(log::target::ble, "can't start the D-Bus signal thread: " + started.error().message);
}

BluezBus::~BluezBus() {
    {
        // The lock ends with this block, before the join below: a Connect answer running on the
        // signal thread takes the same mutex, and holding it while joining could block both for
        // good.
        std::lock_guard lock(mutex_);
        if (connection_) {
            g_dbus_connection_remove_filter(connection_, filterId_);
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
            connection_ = nullptr;
        }
    }
    // Queued rather than called, so a loop that has not started yet still ends.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    // Joined before the loop and context are released, because the thread uses both until it ends.
    // If it never started, there is nothing to join.
    if (thread_.joinable()) thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

GDBusMessage* BluezBus::filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    // Outgoing messages are passed over. Returning the message lets GDBus go on handling it, so
    // replies still reach their callers.
    if (incoming) (*static_cast<std::shared_ptr<SignalRouter>*>(data))->inspect(message);
    return message;
}

GDBusConnection* BluezBus::open(ports::GattFailure& failure) {
    GError* error = nullptr;
    std::string address = options_.address;
    if (address.empty()) {
        gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (!system) {
            ErrorPtr owned(error);
            failure = noSystemBus("no system bus is known: " + failureFrom(error).text);
            return nullptr;
        }
        address = system;
        g_free(system);
    }
    // A connection made from an address is private, unlike the shared one from g_bus_get, so
    // closing it in the destructor touches nobody else. The message bus flag makes GDBus register
    // with the bus, which it needs before it can call other names.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        ErrorPtr owned(error);
        failure = noSystemBus("can't reach the system bus at " + address + ": " + failureFrom(error).text);
        return nullptr;
    }
    // With this on, GDBus would end the process when the bus goes away; here connection() notices
    // the closed connection and opens another.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // The filter gets its own shared_ptr to the router, freed by GLib along with the filter, so
    // the router lives as long as a message may still reach it. It is added before the match
    // rules, so the first signal they let through is already inspected.
    filterId_ = g_dbus_connection_add_filter(
        connection, &BluezBus::filter,
        linux_desktop::handToGlib(std::make_unique<std::shared_ptr<SignalRouter>>(router_)),
        &linux_desktop::dropFromGlib<std::shared_ptr<SignalRouter>>);
    for (const char* rule : kMatchRules) {
        VariantPtr reply(g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "AddMatch", g_variant_new("(s)", rule),
                                                     nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    }
    // Asked after the match rules are in place, so no change of owner slips by.
    VariantPtr owner(g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kBluez),
                                                 G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    // Signals carry the sender's unique name, such as :1.7, rather than org.bluez, so the router
    // is told which one BlueZ has now. If nobody owns the name the call fails, no owner is set,
    // and the connection is still returned.
    if (owner) {
        const gchar* name = nullptr;
        g_variant_get(owner.get(), "(&s)", &name);
        router_->setOwner(name);
    }
    return connection;
}

// The pointer returned is borrowed: this object keeps the reference, and a caller that needs it
// for longer takes its own, as connectInBackground does. Opening happens under the lock, so two
// first callers can't make two connections; the second waits.
ports::GattResult<GDBusConnection*> BluezBus::connection() {
    std::lock_guard lock(mutex_);
    if (connection_ && g_dbus_connection_is_closed(connection_)) {
        g_dbus_connection_remove_filter(connection_, filterId_);
        g_object_unref(connection_);
        connection_ = nullptr;
        // Attempts made on the lost connection no longer count as under way, so the same paths can
        // be tried again on the next one.
        connecting_.clear();
        router_->connectionLost();
    }
    if (!connection_) {
        ports::GattFailure failure;
        connection_ = open(failure);
        if (!connection_) return failure;
    }
    return connection_;
}

ports::GattResult<VariantPtr> BluezBus::call(const std::string& path, const char* interface, const char* method,
                                             GVariant* args, const char* replyType) {
    auto connected = connection();
    if (!connected) {
        // The call below would take over a floating args; without a connection it is never made,
        // so the variant is sunk and released here. Callers therefore hand args over in either
        // case.
        if (args) g_variant_unref(g_variant_ref_sink(args));
        return connected.error();
    }
    GError* error = nullptr;
    // With a replyType given, GDBus turns a reply of another type into an error, so callers can
    // unpack the body without checking its shape. A null replyType accepts any.
    GVariant* reply = g_dbus_connection_call_sync(
        *connected, kBluez, path.c_str(), interface, method, args, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
        G_DBUS_CALL_FLAGS_NONE, milliseconds(options_.callTimeout), nullptr, &error);
    if (!reply) {
        ErrorPtr owned(error);
        return failureFrom(error);
    }
    return VariantPtr(reply);
}

ports::GattResult<BluezObjects> BluezBus::objects() {
    auto reply = call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr, "(a{oa{sa{sv}}})");
    if (!reply) return reply.error();
    return parseObjects(reply->get());
}

ports::GattResult<VariantPtr> BluezBus::properties(const std::string& path, const char* interface) {
    auto reply = call(path, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", interface), "(a{sv})");
    if (!reply) return reply.error();
    // The reply is a tuple holding one dictionary; the child comes with its own reference and so
    // outlives the tuple.
    return VariantPtr(g_variant_get_child_value(reply->get(), 0));
}

ports::GattResult<ports::Bytes> BluezBus::readValue(const std::string& path) {
    auto connected = connection();
    if (!connected) return connected.error();
    return router_->read(*connected, path, clock_, options_.callTimeout);
}

void BluezBus::connectInBackground(const std::string& path) {
    auto connected = connection();
    if (!connected) return;
    // Taken only now, because connection() locks the same mutex itself.
    std::lock_guard lock(mutex_);
    // A path already in the set has a call in flight, so a second request for it ends here.
    if (!connecting_.insert(path).second) return;

    struct Attempt {
        BluezBus* bus;
        GDBusConnection* connection;
        std::string path;
    };
    // Owned by the call in flight; its answer deletes it.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
    auto* attempt = new Attempt{this, G_DBUS_CONNECTION(g_object_ref(*connected)), path};
    // Made on the central's own thread so that the answer arrives there.
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* attempt = static_cast<Attempt*>(data);
            // Only starts the call and returns; the mutex is needed later, when the answer
            // arrives.
            g_dbus_connection_call(
                attempt->connection, kBluez, attempt->path.c_str(), "org.bluez.Device1", "Connect", nullptr, nullptr,
                G_DBUS_CALL_FLAGS_NONE, milliseconds(attempt->bus->options_.connectTimeout), nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    auto* attempt = static_cast<Attempt*>(data);
                    // Finishing the call collects its result, but success and failure are treated
                    // alike: either way the path is freed for another attempt, and the caller
                    // isn't told.
                    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
                    {
                        std::lock_guard lock(attempt->bus->mutex_);
                        attempt->bus->connecting_.erase(attempt->path);
                    }
                    g_object_unref(attempt->connection);
                    delete attempt;  // NOLINT(cppcoreguidelines-owning-memory): made for this call above
                },
                attempt);
            return G_SOURCE_REMOVE;
        },
        attempt, nullptr);
}

}  // namespace kc::platform::linux_desktop::bluez
