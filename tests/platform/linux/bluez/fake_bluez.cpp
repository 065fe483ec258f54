/*
 * Plays the BlueZ side of D-Bus for tests, on a bus daemon started for each instance. Method calls
 * arrive in filter on GDBus's worker thread, and answer builds replies from the stored objects,
 * values, failures and backend, while the test thread changes that same state through the public
 * methods. mutex_ guards the state and is released before a signal is emitted or a backend
 * callback runs, so a callback may call back into the fake. Clients can reach it by its well-known
 * name after claimName; objects may be added before or after that.
 */
#include "platform/linux/bluez/fake_bluez.h"

#include <stdexcept>

#include "platform/linux/bluez/gvariant_ptr.h"
#include "platform/linux/private_bus.h"

namespace kc::testing {

namespace {

using platform::linux_desktop::bluez::byteArray;
using platform::linux_desktop::bluez::bytesOf;
using platform::linux_desktop::bluez::MessagePtr;
using platform::linux_desktop::bluez::VariantPtr;

// Opens a separate connection with its own unique bus name, unlike the shared one g_bus_get
// returns, so two of them on one address count as two programs. Throws when the connection can't
// be made.
GDBusConnection* connectTo(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) throw std::runtime_error(error->message);
    // With exit-on-close on, GDBus would end the test process when the private bus goes down.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

// Blocks until the bus daemon has replied, so a successful claim or release is in effect when this
// returns. Errors are dropped: no GError is asked for and the reply isn't looked at.
void busCall(GDBusConnection* connection, const char* method, GVariant* args) {
    VariantPtr reply(g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                 -1, nullptr, nullptr));
}

}  // namespace

FakeBluez::FakeBluez() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    // The daemon must be up before its address can be asked for, and both connections need that
    // address.
    kc::testing::keepingDisplay([this] { g_test_dbus_up(bus_); });
    address_ = g_test_dbus_get_bus_address(bus_);
    connection_ = connectTo(address_);
    impostor_ = connectTo(address_);
    // In place before claimName can run, so the first call sent to the name already goes through
    // answer. impostor_ gets no filter and never requests the name.
    filterId_ = g_dbus_connection_add_filter(connection_, &FakeBluez::filter, this, nullptr);
}

FakeBluez::~FakeBluez() {
    // The filter carries a raw pointer to this object, so it comes off before the state it uses is
    // torn down.
    g_dbus_connection_remove_filter(connection_, filterId_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_dbus_connection_close_sync(impostor_, nullptr, nullptr);
    g_object_unref(connection_);
    g_object_unref(impostor_);
    // Reads still held get no answer; this gives back the reference readValue took on each.
    for (GDBusMessage* held : heldReads_) g_object_unref(held);
    // objects_ stores bare pointers, so the references taken by add and set are given back by
    // hand.
    for (auto& [path, object] : objects_)
        for (auto& [name, props] : object.interfaces)
            for (auto& [key, value] : props) g_variant_unref(value);
    kc::testing::keepingDisplay([this] {
        g_test_dbus_stop(bus_);
        g_object_unref(bus_);
    });
}

void FakeBluez::claimName() { busCall(connection_, "RequestName", g_variant_new("(su)", "org.bluez", 4u)); }
void FakeBluez::releaseName() { busCall(connection_, "ReleaseName", g_variant_new("(s)", "org.bluez")); }

// Stores the interface under the path, creating the object if it is new, and announces it. An
// object with several interfaces takes one call for each, and each call sends its own
// InterfacesAdded.
void FakeBluez::add(const std::string& path, const std::string& interface, Props props) {
    GVariantBuilder added;
    g_variant_builder_init(&added, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_open(&added, G_VARIANT_TYPE("{sa{sv}}"));
    g_variant_builder_add(&added, "s", interface.c_str());
    g_variant_builder_open(&added, G_VARIANT_TYPE("a{sv}"));
    for (auto& [key, value] : props) {
        // The values arrive floating. Sinking them gives the map a reference of its own, and the
        // builder takes another for the signal; without it the map's pointers would dangle once
        // the signal is freed.
        g_variant_ref_sink(value);
        g_variant_builder_add(&added, "{sv}", key.c_str(), value);
    }
    g_variant_builder_close(&added);
    g_variant_builder_close(&added);
    {
        // Stored before the signal goes out, so a client that reacts by calling the new object
        // finds it.
        std::lock_guard lock(mutex_);
        objects_[path].interfaces[interface] = std::move(props);
    }
    g_dbus_connection_emit_signal(connection_, nullptr, "/", "org.freedesktop.DBus.ObjectManager", "InterfacesAdded",
                                  g_variant_new("(oa{sa{sv}})", path.c_str(), &added), nullptr);
}

void FakeBluez::addAdapter(const std::string& path, bool powered) {
    add(path, "org.bluez.Adapter1", {{"Powered", g_variant_new_boolean(powered)}});
}

void FakeBluez::addDevice(const std::string& path, const std::string& name, bool paired, bool connected,
                          bool lowEnergy) {
    // The parent path is the adapter: /org/bluez/hci0/dev_1 gives /org/bluez/hci0.
    std::string adapter = path.substr(0, path.rfind('/'));
    Props props{{"Adapter", g_variant_new_object_path(adapter.c_str())},
                {"Alias", g_variant_new_string(name.c_str())},
                {"Paired", g_variant_new_boolean(paired)},
                {"Connected", g_variant_new_boolean(connected)},
                {"ServicesResolved", g_variant_new_boolean(connected)},
                {"AddressType", g_variant_new_string(lowEnergy ? "random" : "public")}};
    // A low energy device has no Class property at all, rather than a zero one.
    if (!lowEnergy) props["Class"] = g_variant_new_uint32(0x240404);
    add(path, "org.bluez.Device1", std::move(props));
}

void FakeBluez::addService(const std::string& path, const std::string& device, const std::string& uuid, bool primary) {
    add(path, "org.bluez.GattService1",
        {{"Device", g_variant_new_object_path(device.c_str())},
         {"UUID", g_variant_new_string(uuid.c_str())},
         {"Primary", g_variant_new_boolean(primary)}});
}

void FakeBluez::addCharacteristic(const std::string& path, const std::string& service, const std::string& uuid,
                                  std::optional<std::uint16_t> mtu) {
    Props props{{"Service", g_variant_new_object_path(service.c_str())}, {"UUID", g_variant_new_string(uuid.c_str())}};
    // Without an mtu the property is absent, so a client sees a characteristic that doesn't tell
    // its MTU.
    if (mtu) props["MTU"] = g_variant_new_uint16(*mtu);
    add(path, "org.bluez.GattCharacteristic1", std::move(props));
}

void FakeBluez::set(const std::string& path, const std::string& interface, const std::string& name, GVariant* value) {
    // Holds a local reference until the signal is built. Once the lock is released, another thread
    // may replace or remove the stored value, and emitChanged would otherwise read freed memory.
    g_variant_ref_sink(value);
    {
        std::lock_guard lock(mutex_);
        // A new property starts as a null slot. An unknown path or interface is created here too,
        // without an InterfacesAdded signal.
        GVariant*& slot = objects_[path].interfaces[interface][name];
        if (slot) g_variant_unref(slot);
        slot = g_variant_ref(value);
    }
    emitChanged(path, interface, name, value);
    g_variant_unref(value);
}

// Sends the signal without touching objects_, so a value passed here alone doesn't show up in
// GetAll or GetManagedObjects. The null for "as" makes an empty list of invalidated properties.
void FakeBluez::emitChanged(const std::string& path, const std::string& interface, const std::string& name,
                            GVariant* value) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", name.c_str(), value);
    g_dbus_connection_emit_signal(connection_, nullptr, path.c_str(), "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", interface.c_str(), &changed, nullptr), nullptr);
}

// Removes exactly this path: objects below it stay and need their own calls. An unknown path is
// ignored without a signal. Bytes from setValue and errors from failMethod stay too, and apply
// again if the path is added later.
void FakeBluez::remove(const std::string& path) {
    std::vector<const char*> names;
    Object removed;
    std::vector<GDBusMessage*> orphans;
    {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(path);
        if (found == objects_.end()) return;
        removed = std::move(found->second);
        objects_.erase(found);
        // Taking the held reads out under the lock leaves each to either remove or releaseReads,
        // so none is answered twice.
        for (auto it = heldReads_.begin(); it != heldReads_.end();) {
            if (g_dbus_message_get_path(*it) == path) {
                orphans.push_back(*it);
                it = heldReads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& [name, props] : removed.interfaces) {
        // These pointers borrow the map's keys, so removed has to outlive the signal built below.
        names.push_back(name.c_str());
        for (auto& [key, value] : props) g_variant_unref(value);
    }
    g_dbus_connection_emit_signal(
        connection_, nullptr, "/", "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved",
        g_variant_new("(o@as)", path.c_str(), g_variant_new_strv(names.data(), static_cast<gssize>(names.size()))),
        nullptr);
    // BlueZ drops the object's interface: calls in flight fail.
    for (GDBusMessage* call : orphans) {
        MessagePtr reply(g_dbus_message_new_method_error_literal(call, "org.freedesktop.DBus.Error.UnknownObject",
                                                                 "the object went away"));
        g_dbus_connection_send_message(connection_, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(call);
    }
}

// Announces bytes without storing them: a later ReadValue still starts from what setValue left.
void FakeBluez::notify(const std::string& path, const ports::Bytes& bytes) {
    emitChanged(path, "org.bluez.GattCharacteristic1", "Value", byteArray(bytes));
}

void FakeBluez::notifyAsImpostor(const std::string& path, const ports::Bytes& bytes) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "Value", byteArray(bytes));
    g_dbus_connection_emit_signal(
        impostor_, nullptr, path.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}as)", "org.bluez.GattCharacteristic1", &changed, nullptr), nullptr);
    // Waits until the signal has been written out, so it isn't still queued here when the test
    // goes on.
    g_dbus_connection_flush_sync(impostor_, nullptr, nullptr);
}

// Sets what ReadValue starts from, silently: no signal goes out until a read or notify.
void FakeBluez::setValue(const std::string& path, ports::Bytes bytes) {
    std::lock_guard lock(mutex_);
    values_[path] = std::move(bytes);
}

// The error stays in force for later calls of that method on that path. It is checked before the
// object is looked up, so it also works for paths without an object, such as GetManagedObjects on
// "/".
void FakeBluez::failMethod(const std::string& path, const std::string& method, DBusError error) {
    std::lock_guard lock(mutex_);
    failures_[{path, method}] = std::move(error);
}

// Calls copy the backend before using it, so one already under way may still finish with the old
// one.
void FakeBluez::setBackend(FakeGattBackend backend) {
    std::lock_guard lock(mutex_);
    backend_ = std::move(backend);
}

int FakeBluez::heldReads() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(heldReads_.size());
}

void FakeBluez::releaseReads() {
    std::vector<GDBusMessage*> held;
    {
        std::lock_guard lock(mutex_);
        // Cleared together with the swap: otherwise readValue would hold the same calls again, and
        // a read arriving in between would be left behind.
        holdReads_ = false;
        held.swap(heldReads_);
    }
    for (GDBusMessage* call : held) {
        bool again = false;
        // The value is looked up now, not when the call came in. If setValue changes 01 to 02
        // while a read is held, the answer carries 02.
        MessagePtr reply(readValue(call, g_dbus_message_get_path(call), again));
        g_dbus_connection_send_message(connection_, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(call);
    }
}

std::vector<FakeWrite> FakeBluez::writes() {
    std::lock_guard lock(mutex_);
    return writes_;
}

// Counts calls as they arrive, including failed and held ones; a pair never called gives 0.
int FakeBluez::calls(const std::string& path, const std::string& method) {
    std::lock_guard lock(mutex_);
    return calls_[{path, method}];
}

// GDBus hands over ownership of the message. Returning it passes it on to normal handling, which
// signals and replies need; returning null means it was consumed, so it must be unreferenced here.
GDBusMessage* FakeBluez::filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    auto* self = static_cast<FakeBluez*>(data);
    GDBusMessage* reply = self->answer(message);
    // Null means the call is being held, and nothing is sent for now.
    if (reply) {
        g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
    }
    g_object_unref(message);
    return nullptr;
}

// Expects the caller to hold mutex_, which isn't recursive, so locking here would deadlock. The
// result is floating and is taken over by the message body.
GVariant* FakeBluez::tree() {
    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("a{oa{sa{sv}}}"));
    for (auto& [path, object] : objects_) {
        GVariantBuilder interfaces;
        g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
        for (auto& [name, props] : object.interfaces) {
            GVariantBuilder dict;
            g_variant_builder_init(&dict, G_VARIANT_TYPE("a{sv}"));
            for (auto& [key, value] : props) g_variant_builder_add(&dict, "{sv}", key.c_str(), value);
            g_variant_builder_add(&interfaces, "{sa{sv}}", name.c_str(), &dict);
        }
        g_variant_builder_add(&objects, "{oa{sa{sv}}}", path.c_str(), &interfaces);
    }
    return g_variant_new("(a{oa{sa{sv}}})", &objects);
}

// Runs on the worker thread for a fresh call and on the test's thread from releaseReads. Returns
// null with held set when the call was put aside; otherwise the caller owns the reply.
GDBusMessage* FakeBluez::readValue(GDBusMessage* call, const std::string& path, bool& held) {
    ports::Bytes value;
    std::optional<DBusError> failure;
    FakeGattBackend backend;
    {
        std::lock_guard lock(mutex_);
        if (holdReads_) {
            // filter drops its reference once answer returns, so a held call needs one of its own.
            heldReads_.push_back(G_DBUS_MESSAGE(g_object_ref(call)));
            held = true;
            return nullptr;
        }
        backend = backend_;
        // A path without a stored value reads as empty bytes.
        value = values_[path];
    }
    // The backend gets the stored bytes and may overwrite them. Its result goes to this reply and
    // signal and isn't written back to values_. On failure no Value change is sent.
    if (backend.read) failure = backend.read(path, value);
    if (failure) return g_dbus_message_new_method_error_literal(call, failure->name.c_str(), failure->message.c_str());
    // As BlueZ does: the cached Value changes, then the answer goes out.
    notify(path, value);
    GDBusMessage* reply = g_dbus_message_new_method_reply(call);
    g_dbus_message_set_body(reply, g_variant_new("(@ay)", byteArray(value)));
    return reply;
}

// Counts the call first, then lets a set failure win over everything else. Methods are told apart
// by member name alone. Calls that need just the stored state are answered under the lock, the
// rest after it is released.
GDBusMessage* FakeBluez::answer(GDBusMessage* call) {
    std::string path = g_dbus_message_get_path(call);
    std::string interface = g_dbus_message_get_interface(call) ? g_dbus_message_get_interface(call) : "";
    std::string method = g_dbus_message_get_member(call);
    GVariant* args = g_dbus_message_get_body(call);
    auto error = [&](const DBusError& e) {
        return g_dbus_message_new_method_error_literal(call, e.name.c_str(), e.message.c_str());
    };
    FakeGattBackend backend;
    {
        std::lock_guard lock(mutex_);
        ++calls_[{path, method}];
        auto failure = failures_.find({path, method});
        if (failure != failures_.end()) return error(failure->second);
        // Comes before the object lookup because it is called on the manager's path, which needs
        // no entry in objects_.
        if (method == "GetManagedObjects") {
            GDBusMessage* reply = g_dbus_message_new_method_reply(call);
            g_dbus_message_set_body(reply, tree());
            return reply;
        }
        // From here on the path must exist, so a ReadValue after remove gets UnknownObject.
        auto object = objects_.find(path);
        if (object == objects_.end())
            return error({"org.freedesktop.DBus.Error.UnknownObject", "Method \"" + method + "\" doesn't exist"});
        if (method == "GetAll") {
            const gchar* name = nullptr;
            g_variant_get(args, "(&s)", &name);
            GVariantBuilder dict;
            g_variant_builder_init(&dict, G_VARIANT_TYPE("a{sv}"));
            auto props = object->second.interfaces.find(name);
            if (props == object->second.interfaces.end())
                return error({"org.freedesktop.DBus.Error.InvalidArgs", "No such interface"});
            for (auto& [key, value] : props->second) g_variant_builder_add(&dict, "{sv}", key.c_str(), value);
            GDBusMessage* reply = g_dbus_message_new_method_reply(call);
            g_dbus_message_set_body(reply, g_variant_new("(a{sv})", &dict));
            return reply;
        }
        backend = backend_;
    }
    if (method == "Connect") {
        bool hold;
        {
            std::lock_guard lock(mutex_);
            hold = holdConnects_;
        }
        // A held Connect leaves both properties as they were and sends no reply. Otherwise set
        // announces Connected, then ServicesResolved, before the reply; it locks mutex_ itself, so
        // the lock can't be held here.
        if (hold) return nullptr;
        set(path, "org.bluez.Device1", "Connected", g_variant_new_boolean(TRUE));
        set(path, "org.bluez.Device1", "ServicesResolved", g_variant_new_boolean(TRUE));
        return g_dbus_message_new_method_reply(call);
    }
    if (method == "ReadValue") {
        bool held = false;
        return readValue(call, path, held);
    }
    if (method == "WriteValue") {
        VariantPtr value(g_variant_get_child_value(args, 0));
        VariantPtr options(g_variant_get_child_value(args, 1));
        // The lookup leaves this untouched when the options have no type, so such a write is
        // recorded with an empty one.
        const gchar* type = "";
        g_variant_lookup(options.get(), "type", "&s", &type);
        FakeWrite write{path, bytesOf(value.get()), type};
        {
            std::lock_guard lock(mutex_);
            // Recorded before the backend decides, so a write it rejects is still in writes(),
            // while one stopped by failMethod isn't. The bytes don't go into values_: reading them
            // back takes a backend that keeps them.
            writes_.push_back(write);
        }
        if (backend.write)
            if (auto failure = backend.write(path, write.bytes, write.type)) return error(*failure);
        return g_dbus_message_new_method_reply(call);
    }
    // No subscription is remembered: notify sends its signal whether or not this was called.
    if (method == "StartNotify") {
        if (backend.startNotify)
            if (auto failure = backend.startNotify(path)) return error(*failure);
        return g_dbus_message_new_method_reply(call);
    }
    return error({"org.freedesktop.DBus.Error.UnknownMethod", "no " + method});
}

}  // namespace kc::testing
