// The simulated Kestrov as a real Bluetooth LE peripheral: its Companion
// service, served through BlueZ's GattManager1 and advertised through
// LEAdvertisingManager1 on one adapter. Every read, write and notification
// goes to the simulated device through the GATT port, so it keeps the same
// promises. When the device restarts (after a firmware update) the link is
// dropped and advertising stops until it is back.
//
//   kestrov-peripheral [--adapter hci0] [--name "Kestrov (simulated)"]
// Prints "peripheral: ready" once registered, and "peripheral: notify UUID T"
// with the monotonic time of each Event notification.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/clock.h"
#include "device/companion_service.h"
#include "platform/linux/bluez/bluez_objects.h"
#include "platform/linux/bluez/gvariant_ptr.h"
#include "platform/linux/glib_handoff.h"
#include "sim/simulated_central.h"
#include "sim/simulated_updater.h"

namespace {

using namespace kc;
using platform::linux_desktop::handToGlib;
using platform::linux_desktop::bluez::VariantPtr;
namespace uuid = device::uuid;

// BlueZ is given the root path and asks it for the whole tree, so the service and its
// characteristics have to lie below it. The advertisement is registered by its own path.
constexpr const char* kRoot = "/com/kestrov/peripheral";
constexpr const char* kServicePath = "/com/kestrov/peripheral/service0";
constexpr const char* kAdvertPath = "/com/kestrov/peripheral/advert0";

// GLib checks incoming calls against these signatures before it passes them on, which is why
// call() takes its arguments apart without testing their types. A method or property that isn't
// listed here never reaches the handlers.
constexpr const char* kIntrospection = R"(<node>
<interface name='org.bluez.GattService1'>
  <property name='UUID' type='s' access='read'/><property name='Primary' type='b' access='read'/>
</interface>
<interface name='org.bluez.GattCharacteristic1'>
  <method name='ReadValue'><arg name='options' type='a{sv}' direction='in'/><arg name='value' type='ay' direction='out'/></method>
  <method name='WriteValue'><arg name='value' type='ay' direction='in'/><arg name='options' type='a{sv}' direction='in'/></method>
  <method name='StartNotify'/><method name='StopNotify'/>
  <property name='UUID' type='s' access='read'/><property name='Service' type='o' access='read'/>
  <property name='Flags' type='as' access='read'/><property name='Value' type='ay' access='read'/>
</interface>
<interface name='org.bluez.LEAdvertisement1'>
  <method name='Release'/>
  <property name='Type' type='s' access='read'/><property name='ServiceUUIDs' type='as' access='read'/>
  <property name='LocalName' type='s' access='read'/><property name='Discoverable' type='b' access='read'/>
</interface>
<interface name='org.freedesktop.DBus.ObjectManager'>
  <method name='GetManagedObjects'><arg name='objects' type='a{oa{sa{sv}}}' direction='out'/></method>
</interface>
</node>)";

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds plus the nanosecond part: 12 s and 500000000 ns give 12.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Ties one exported D-Bus object to the simulated characteristic that answers for it. The flags
// point at string literals, so the pointers stay good for the whole run.
struct Characteristic {
    std::string path;
    std::string uuid;
    std::vector<const char*> flags;
    std::shared_ptr<ports::GattCharacteristic> device;
};

// Carries traffic both ways: BlueZ's calls come in through onCall() and go to the simulated
// device, and the device's values go out through notify(). GLib and the device's handlers hold
// this object's address, so it must stay where it is until the main loop has ended. The
// characteristics are fixed once start() returns, so they are read without the lock.
class Peripheral {
public:
    // The adapter comes in as a bare name and is kept as a BlueZ object path: "hci0" becomes
    // "/org/bluez/hci0".
    Peripheral(GDBusConnection* bus, std::string adapter, std::string name, std::shared_ptr<ports::GattDevice> device)
        : bus_(bus), adapter_("/org/bluez/" + std::move(adapter)), name_(std::move(name)), device_(std::move(device)) {
        info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    }

    // Finds the characteristics, exports every object and only then registers with BlueZ, which
    // reads the objects back while it registers them. True means that the requests are on their
    // way; "ready" follows from the main loop once both are answered.
    bool start() {
        auto services = device_->discoverServices();
        if (!services) return fail("the simulated device has no services");
        std::shared_ptr<ports::GattService> companion;
        for (auto& service : *services)
            if (device::sameUuid(service->uuid(), uuid::service)) companion = service;
        if (!companion) return fail("the simulated device has no Companion service");

        struct Wanted {
            std::string_view uuid;
            std::vector<const char*> flags;
        };
        // The flags tell BlueZ which operations to offer to a central, so they have to agree with
        // what call() and the simulated device accept.
        const Wanted wanted[] = {
            {uuid::info, {"read"}},
            {uuid::status, {"read", "notify"}},
            {uuid::event, {"notify"}},
            {uuid::command, {"write-without-response"}},
            {uuid::settings, {"read", "write", "notify"}},
            {uuid::descriptor, {"read", "write"}},
            {uuid::update, {"read", "write", "write-without-response", "notify"}},
        };
        for (const Wanted& want : wanted) {
            auto found = companion->characteristics(std::string(want.uuid));
            // A characteristic that the device lacks is left out and the rest are still served.
            if (!found || found->empty()) continue;
            // The number is the count so far, so a missing characteristic leaves no gap: without
            // the event characteristic, the command one becomes char2 instead of char3.
            Characteristic characteristic{std::string(kServicePath) + "/char" + std::to_string(characteristics_.size()),
                                          std::string(want.uuid), want.flags, found->front()};
            // The handler keeps its own copy of the path. A pointer to the characteristic wouldn't
            // do, since it is moved into the vector below and moved again when the vector grows.
            std::string path = characteristic.path;
            auto heard = characteristic.device->addValueChangedHandler(
                [this, path](const ports::Bytes& bytes) { notify(path, bytes); });
            if (!heard) return fail("can't hear the simulated device: " + heard.error().describe());
            characteristics_.push_back(std::move(characteristic));
        }
        // Follows the simulated link from here on, so that a restart of the device can take the
        // real link down.
        auto linked = device_->addConnectionHandler([this](bool connected) { onDeviceLink(connected); });
        if (!linked) return fail("can't follow the simulated device's link: " + linked.error().describe());

        if (!exportObject(kRoot, "org.freedesktop.DBus.ObjectManager") ||
            !exportObject(kServicePath, "org.bluez.GattService1") ||
            !exportObject(kAdvertPath, "org.bluez.LEAdvertisement1"))
            return false;
        for (const Characteristic& characteristic : characteristics_)
            if (!exportObject(characteristic.path, "org.bluez.GattCharacteristic1")) return false;

        // An adapter without power can't advertise, so this comes before the registrations. If
        // BlueZ refuses, callBluez() prints why and the start goes on.
        VariantPtr powered(
            callBluez(adapter_, "org.freedesktop.DBus.Properties", "Set",
                      g_variant_new("(ssv)", "org.bluez.Adapter1", "Powered", g_variant_new_boolean(TRUE))));
        // The alias is the name the adapter shows to others; the advertisement carries the same
        // one.
        VariantPtr alias(
            callBluez(adapter_, "org.freedesktop.DBus.Properties", "Set",
                      g_variant_new("(ssv)", "org.bluez.Adapter1", "Alias", g_variant_new_string(name_.c_str()))));
        // Two requests, two answers: registerAsync() counts them and prints "ready" at the second.
        registerAsync("org.bluez.GattManager1", "RegisterApplication", kRoot);
        advertise(true);
        return true;
    }

    // The device restarts its GATT server: the service goes away and comes
    // back while the radio link stays up.
    void restartServer() {
        // This call waits for BlueZ's answer, so the old registration is gone before the same path
        // is registered again. The advertisement isn't touched.
        VariantPtr gone(
            callBluez(adapter_, "org.bluez.GattManager1", "UnregisterApplication", g_variant_new("(o)", kRoot)));
        std::printf("peripheral: GATT server restarted\n");
        std::fflush(stdout);
        // After a normal start the counter stands at 2 and this answer makes it 3, so "ready"
        // isn't printed a second time.
        registerAsync("org.bluez.GattManager1", "RegisterApplication", kRoot);
    }

private:
    bool fail(const std::string& why) {
        std::printf("peripheral: can't start: %s\n", why.c_str());
        return false;
    }

    // Puts one object on the bus with one interface from the introspection data. The object's own
    // address goes along as user data, which the static handlers turn back into a Peripheral.
    bool exportObject(const std::string& path, const char* interface) {
        // There is no handler for setting properties because every property is declared read-only.
        static const GDBusInterfaceVTable vtable = {&Peripheral::onCall, &Peripheral::onGet, nullptr, {}};
        GError* error = nullptr;
        guint id = g_dbus_connection_register_object(
            bus_, path.c_str(), g_dbus_node_info_lookup_interface(info_, interface), &vtable, this, nullptr, &error);
        // GLib's ids start above zero; zero means failure, and only then is the error filled in.
        if (!id) {
            std::printf("peripheral: can't export %s: %s\n", path.c_str(), error->message);
            g_error_free(error);
        }
        return id != 0;
    }

    // Blocks the calling thread for up to 10 seconds. The caller owns the reply and puts it into a
    // VariantPtr; on failure the reason is printed and the result is null. The arguments are used
    // up by the call.
    GVariant* callBluez(const std::string& path, const char* interface, const char* method, GVariant* args) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus_, "org.bluez", path.c_str(), interface, method, args, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (!reply) {
            std::printf("peripheral: %s %s: %s\n", method, path.c_str(), error->message);
            g_error_free(error);
        }
        return reply;
    }

    // Doesn't wait for the answer: while BlueZ registers an application it calls back into this
    // process for the objects, and only a running main loop can answer that. A blocking call here
    // would hold both sides until the timeout. The options are an empty dictionary, whose type has
    // to be spelled out because there is no element to take it from.
    void registerAsync(const char* interface, const char* method, const char* path) {
        g_dbus_connection_call(
            bus_, "org.bluez", adapter_.c_str(), interface, method,
            g_variant_new("(o@a{sv})", path, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* self = static_cast<Peripheral*>(data);
                GError* error = nullptr;
                // Finishing the call gives either a reply or an error, never both, so exactly one
                // of them has to be released.
                VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
                // Counts answers and not names: at the start the application and the advertisement
                // make two. After a dropped link the counter is put back to 1, so the new
                // advertisement alone brings it to 2 and "ready" is printed again.
                if (!reply) {
                    std::printf("peripheral: registration failed: %s\n", error->message);
                    g_error_free(error);
                } else if (++self->registered_ == 2) {
                    std::printf("peripheral: ready\n");
                }
                std::fflush(stdout);
            },
            this);
    }

    // Turning on returns at once and is confirmed later in the main loop; turning off waits for
    // BlueZ's answer.
    void advertise(bool on) {
        if (on) {
            registerAsync("org.bluez.LEAdvertisingManager1", "RegisterAdvertisement", kAdvertPath);
        } else {
            VariantPtr reply(callBluez(adapter_, "org.bluez.LEAdvertisingManager1", "UnregisterAdvertisement",
                                       g_variant_new("(o)", kAdvertPath)));
        }
    }

    // The simulated device restarts: the real link goes down with it.
    void onDeviceLink(bool connected) {
        struct Change {
            Peripheral* self;
            bool connected;
        };
        g_idle_add(
            [](gpointer data) -> gboolean {
                // Takes back ownership of what was handed to GLib, so the change is freed when the
                // callback ends. Returning G_SOURCE_REMOVE makes it run once.
                std::unique_ptr<Change> change(static_cast<Change*>(data));
                change->self->applyDeviceLink(change->connected);
                return G_SOURCE_REMOVE;
            },
            handToGlib(std::make_unique<Change>(Change{this, connected})));
    }

    // On a drop, advertising ends before the centrals are disconnected, so they can't find the
    // device again while it is down. On the return, notifications are switched on again before
    // advertising starts, so a central that reconnects finds them working.
    void applyDeviceLink(bool connected) {
        std::printf("peripheral: device link %s\n", connected ? "back" : "dropped");
        std::fflush(stdout);
        if (!connected) {
            advertise(false);
            // The application is still registered and only the advertisement went away, so one
            // more answer is enough for "ready".
            registered_ = 1;
            // BlueZ's object tree is the source for who is connected now. Only remotes on this
            // adapter are disconnected; links on other adapters stay up.
            VariantPtr reply(callBluez("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr));
            if (!reply) return;
            for (const auto& remote : platform::linux_desktop::bluez::parseObjects(reply.get()).devices)
                if (remote.adapter == adapter_ && remote.connected)
                    VariantPtr(callBluez(remote.path, "org.bluez.Device1", "Disconnect", nullptr));
            return;
        }
        std::set<std::string> subscribed;
        {
            // The set is copied so that the lock is free during enableNotifications(). If the
            // device sent a value from inside that call, notify() would want the same mutex and
            // the thread would wait for itself.
            std::lock_guard lock(mutex_);
            subscribed = subscribed_;
        }
        for (const Characteristic& characteristic : characteristics_)
            if (subscribed.count(characteristic.path)) {
                // A failure here is printed and the others are still tried; advertising starts in
                // any case.
                auto enabled = characteristic.device->enableNotifications();
                if (!enabled)
                    std::printf("peripheral: can't resubscribe %s: %s\n", characteristic.uuid.c_str(),
                                enabled.error().describe().c_str());
            }
        advertise(true);
    }

    // Passes a value from the simulated device on to BlueZ, but only while a central is subscribed
    // to that path; other values are dropped. The lock covers just the lookup and is released
    // before anything goes to the bus.
    void notify(const std::string& path, const ports::Bytes& bytes) {
        {
            std::lock_guard lock(mutex_);
            if (!subscribed_.count(path)) return;
        }
        const Characteristic* characteristic = find(path);
        if (characteristic && characteristic->uuid == uuid::event) {
            // Printed before the signal is sent, so the time marks the moment the value leaves for
            // BlueZ and not its arrival at the central.
            std::printf("peripheral: notify event %.6f\n", monotonicSeconds());
            std::fflush(stdout);
        }
        // BlueZ has no call for notifying: a server announces a change of the characteristic's
        // Value property, and BlueZ sends that over the air.
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "Value", platform::linux_desktop::bluez::byteArray(bytes));
        // Building the message uses up the builder. The null at its end stands for an empty list
        // of invalidated properties, and the null destination makes it a broadcast.
        g_dbus_connection_emit_signal(
            bus_, nullptr, path.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}as)", "org.bluez.GattCharacteristic1", &changed, nullptr), nullptr);
    }

    // The pointer leads into the vector, which holds because nothing is added after start(). An
    // unknown path gives null, which callers have to test.
    const Characteristic* find(const std::string& path) const {
        for (const Characteristic& characteristic : characteristics_)
            if (characteristic.path == path) return &characteristic;
        return nullptr;
    }

    // Builds the property dictionary for one object: the service and the advertisement are
    // recognised by interface, a characteristic by its path. Anything else gets an empty
    // dictionary. The result is a floating reference, so the caller must either sink it or put it
    // into another variant.
    GVariant* properties(const std::string& path, const std::string& interface) {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        if (interface == "org.bluez.GattService1") {
            g_variant_builder_add(&props, "{sv}", "UUID", g_variant_new_string(std::string(uuid::service).c_str()));
            g_variant_builder_add(&props, "{sv}", "Primary", g_variant_new_boolean(TRUE));
        } else if (const Characteristic* characteristic = find(path)) {
            g_variant_builder_add(&props, "{sv}", "UUID", g_variant_new_string(characteristic->uuid.c_str()));
            g_variant_builder_add(&props, "{sv}", "Service", g_variant_new_object_path(kServicePath));
            g_variant_builder_add(
                &props, "{sv}", "Flags",
                g_variant_new_strv(characteristic->flags.data(), static_cast<gssize>(characteristic->flags.size())));
        } else if (interface == "org.bluez.LEAdvertisement1") {
            // With the service's UUID in the advertisement, a central can pick this device out by
            // service before it connects.
            const char* uuids[] = {uuid::service.data()};
            g_variant_builder_add(&props, "{sv}", "Type", g_variant_new_string("peripheral"));
            g_variant_builder_add(&props, "{sv}", "ServiceUUIDs", g_variant_new_strv(uuids, 1));
            g_variant_builder_add(&props, "{sv}", "LocalName", g_variant_new_string(name_.c_str()));
            g_variant_builder_add(&props, "{sv}", "Discoverable", g_variant_new_boolean(TRUE));
        }
        return g_variant_builder_end(&props);
    }

    // Answers BlueZ's question for the whole application as three nested dictionaries: object
    // path, then interface, then property. Each object here has one interface. The advertisement
    // isn't listed, since it belongs to the advertising manager and not to the GATT application.
    GVariant* managedObjects() {
        GVariantBuilder objects;
        g_variant_builder_init(&objects, G_VARIANT_TYPE("a{oa{sa{sv}}}"));
        auto add = [&](const std::string& path, const char* interface) {
            GVariantBuilder interfaces;
            g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
            // The @ in the format takes a finished variant as it is and with it the floating
            // reference from properties().
            g_variant_builder_add(&interfaces, "{s@a{sv}}", interface, properties(path, interface));
            g_variant_builder_add(&objects, "{o@a{sa{sv}}}", path.c_str(), g_variant_builder_end(&interfaces));
        };
        add(kServicePath, "org.bluez.GattService1");
        for (const Characteristic& characteristic : characteristics_)
            add(characteristic.path, "org.bluez.GattCharacteristic1");
        // A D-Bus reply is a tuple of its results, hence the parentheses around the single
        // dictionary.
        return g_variant_new("(@a{oa{sa{sv}}})", g_variant_builder_end(&objects));
    }

    // Builds all properties of the object and picks one, so a single read and GetManagedObjects
    // can't disagree.
    static GVariant* onGet(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                           const gchar* property, GError**, gpointer data) {
        auto* self = static_cast<Peripheral*>(data);
        // Sinking turns the floating reference into one that the VariantPtr can release.
        VariantPtr all(g_variant_ref_sink(self->properties(path, interface)));
        GVariant* value = g_variant_lookup_value(all.get(), property, nullptr);
        // Value is the one declared property that properties() doesn't fill in. It gets a byte
        // string, which matches its declared type, because a getter that returns null would have
        // to set an error.
        return value ? value : g_variant_new_bytestring("");
    }

    static void onCall(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface, const gchar* method,
                       GVariant* args, GDBusMethodInvocation* invocation, gpointer data) {
        static_cast<Peripheral*>(data)->call(path, interface, method, args, invocation);
    }

    static void answerFailure(GDBusMethodInvocation* invocation, const ports::GattFailure& failure) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.bluez.Error.Failed", failure.describe().c_str());
    }

    // Handles every method BlueZ can call. Each way out must answer the invocation exactly once:
    // the answer also releases it, so it can't be touched afterwards, and without one the caller
    // waits for its timeout.
    void call(const std::string& path, const std::string& interface, const std::string& method, GVariant* args,
              GDBusMethodInvocation* invocation) {
        // These two methods belong to the root and the advertisement, so they come before the
        // lookup, which knows only characteristics.
        if (method == "GetManagedObjects") return g_dbus_method_invocation_return_value(invocation, managedObjects());
        if (method == "Release") return g_dbus_method_invocation_return_value(invocation, nullptr);
        const Characteristic* characteristic = find(path);
        if (!characteristic || interface != "org.bluez.GattCharacteristic1")
            return g_dbus_method_invocation_return_dbus_error(invocation, "org.bluez.Error.NotSupported", "not here");

        if (method == "ReadValue") {
            VariantPtr options(g_variant_get_child_value(args, 0));
            // BlueZ reads a long value in pieces and gives the start of each as the offset.
            // Without that option the lookup leaves the offset at 0.
            guint16 offset = 0;
            g_variant_lookup(options.get(), "offset", "q", &offset);
            auto value = characteristic->device->read();
            if (!value) return answerFailure(invocation, value.error());
            // The offset is capped at the value's size: of 10 bytes, offset 4 leaves the last 6,
            // and offset 22 leaves none instead of running past the end.
            ports::Bytes rest(value->begin() + std::min<std::ptrdiff_t>(offset, std::ssize(*value)), value->end());
            return g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@ay)", platform::linux_desktop::bluez::byteArray(rest)));
        }
        if (method == "WriteValue") {
            VariantPtr value(g_variant_get_child_value(args, 0));
            VariantPtr options(g_variant_get_child_value(args, 1));
            // Unpacked before the kind is settled, because on the update characteristic the first
            // byte decides it.
            ports::Bytes bytes = platform::linux_desktop::bluez::bytesOf(value.get());
            // The string is borrowed from the options, which therefore have to outlive it.
            const gchar* type = nullptr;
            // With response unless something says otherwise. A given type decides alone: "command"
            // means without response, and other types keep the default. When it is absent, an
            // update write that begins with byte 0 goes without response, while one that begins
            // with 1 or is empty goes with response.
            ports::WriteKind kind = ports::WriteKind::WithResponse;
            // BlueZ 5.66 leaves "type" out; a data packet and a command are the unanswered writes.
            if (g_variant_lookup(options.get(), "type", "&s", &type))
                kind = std::string(type) == "command" ? ports::WriteKind::WithoutResponse : kind;
            else if (characteristic->uuid == uuid::command ||
                     (characteristic->uuid == uuid::update && !bytes.empty() && bytes[0] == 0))
                kind = ports::WriteKind::WithoutResponse;
            if (characteristic->uuid == uuid::command) {
                // The characteristic takes only writes without response.
                std::printf("peripheral: command write: %.*s\n", static_cast<int>(bytes.size()),
                            reinterpret_cast<const char*>(bytes.data()));
                std::fflush(stdout);
            }
            // BlueZ is answered after the simulated device has taken or refused the write, so a
            // refusal reaches the caller as an error.
            auto written = characteristic->device->write(bytes, kind);
            if (!written) return answerFailure(invocation, written.error());
            return g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        if (method == "StartNotify") {
            {
                // The path is noted before the device is switched on, so a value sent straight
                // away isn't dropped by notify(). The lock ends with this block, because notify()
                // needs it.
                std::lock_guard lock(mutex_);
                subscribed_.insert(path);
            }
            auto enabled = characteristic->device->enableNotifications();
            if (!enabled) return answerFailure(invocation, enabled.error());
            return g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        if (method == "StopNotify") {
            // Only the forwarding ends here. The simulated device isn't told, and its later values
            // stop in notify(). After a restart this path isn't subscribed again either.
            std::lock_guard lock(mutex_);
            subscribed_.erase(path);
            return g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        g_dbus_method_invocation_return_dbus_error(invocation, "org.bluez.Error.NotSupported", method.c_str());
    }

    GDBusConnection* bus_;
    std::string adapter_;
    std::string name_;
    std::shared_ptr<ports::GattDevice> device_;
    GDBusNodeInfo* info_ = nullptr;
    std::vector<Characteristic> characteristics_;
    // Guards only the set of subscribed paths, which both BlueZ's calls and the device's values
    // use.
    std::mutex mutex_;
    std::set<std::string> subscribed_;
    // Answers received from BlueZ, changed only in the main loop and therefore without a lock.
    int registered_ = 0;
};

}  // namespace

// A throw ends the program with its message, which the scenario shows.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    std::string adapter = "hci0", name = "Kestrov (simulated)";
    // Both flags take a value, so the last argument is never read as a flag.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--adapter")
            adapter = argv[++i];
        else if (std::string(argv[i]) == "--name")
            name = argv[++i];
    }
    SteadyClock clock;
    sim::SimulatedCentral central(clock);
    auto kestrov = central.addDevice("sim:kestrov", name);
    // The real stack enforces the negotiated MTU, and BlueZ's server side
    // doesn't say which kind a write was: the device must not guess at either.
    sim::SimFaults faults;
    faults.mtu = 517;
    faults.anyWriteKind = true;
    kestrov->setFaults(faults);
    // The real link sets the pace here: no modelled link on top of it.
    auto updater = std::make_shared<sim::SimulatedUpdater>(clock);
    // The device is given the updater below, so the updater's hooks hold the device weakly; strong
    // pointers both ways could keep the two alive for good. Once the device is gone, the hooks do
    // nothing.
    std::weak_ptr<sim::SimulatedKestrov> weak = kestrov;
    updater->setHooks({
        .dropLink =
            [weak] {
                if (auto d = weak.lock()) d->disconnect();
            },
        .reconnect =
            [weak] {
                if (auto d = weak.lock()) d->reconnect();
            },
        .setFirmware =
            [weak](const std::string& version) {
                if (auto d = weak.lock()) d->setFirmware(version);
            },
    });
    kestrov->attachUpdatePeer(updater);
    central.startDemo();

    GError* error = nullptr;
    // BlueZ offers its services on the system bus, not on the session's.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
        std::printf("peripheral: no system bus: %s\n", error->message);
        return 1;
    }
    auto device = central.device("sim:kestrov");
    if (!device) return 1;
    // Lives on main's stack until after the loop has ended, which the handlers holding its address
    // rely on.
    Peripheral peripheral(bus, adapter, name, *device);
    if (!peripheral.start()) return 1;
    std::fflush(stdout);
    // The default context, the same one that serves the idle callbacks and the D-Bus handlers.
    // BlueZ's calls and the registration answers wait until this loop runs.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // GLib runs this from the main loop and not inside the signal itself, so ordinary calls are
    // allowed here.
    g_unix_signal_add(
        SIGTERM,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_unix_signal_add(
        SIGINT,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop);
    // Stays installed, so each SIGUSR1 restarts the GATT server once more. Being run by the loop,
    // it may make the blocking call in restartServer().
    g_unix_signal_add(
        SIGUSR1,
        [](gpointer peripheral) -> gboolean {
            static_cast<Peripheral*>(peripheral)->restartServer();
            return G_SOURCE_CONTINUE;
        },
        &peripheral);
    // Returns after SIGTERM or SIGINT. BlueZ drops the application and the advertisement by itself
    // when the process leaves the bus.
    g_main_loop_run(loop);
    std::printf("peripheral: stopped\n");
    return 0;
}
