/*
 * Turns BlueZ's object tree and D-Bus calls into the central, device, service and characteristic
 * objects of the GATT port. Control runs downwards: pairedDevices() yields object paths, device()
 * takes one of them, discoverServices() waits until BlueZ has resolved the services, and
 * characteristics() picks out those with a given UUID. Each object holds little more than its path
 * and a shared bus, so state is asked of the bus when needed. Events take the other way, through
 * the bus's router, where handlers are registered by path and removed by token.
 */
#include "platform/linux/bluez/bluez_central.h"

#include <algorithm>
#include <cctype>

namespace kc::platform::linux_desktop::bluez {

namespace {

constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";

ports::GattFailure systemFailure(std::string text) {
    return ports::GattFailure{ports::GattFailure::Kind::System, 0, std::move(text)};
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Compares text only, ignoring case: "180F" equals "180f", but a short UUID does not equal its
// 128-bit form.
bool sameUuid(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// True for strict descendants only. With parent "/a/dev_1", "/a/dev_1/service2" passes, while
// "/a/dev_10" fails because its character at index 8 is '0', not '/'. The size test comes first,
// so an equal path is refused before that index is read.
bool under(const std::string& path, const std::string& parent) {
    return path.size() > parent.size() && path.compare(0, parent.size(), parent) == 0 && path[parent.size()] == '/';
}

class BluezCharacteristic final : public ports::GattCharacteristic {
public:
    BluezCharacteristic(std::shared_ptr<BluezBus> bus, std::string path, std::string uuid)
        : bus_(std::move(bus)), path_(std::move(path)), uuid_(lower(std::move(uuid))) {}

    std::string uuid() const override { return uuid_; }

    ports::GattResult<ports::Bytes> read() override { return bus_->readValue(path_); }

    ports::GattStatus write(const ports::Bytes& value, ports::WriteKind kind) override {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        // With "command" the device sends no acknowledgement, so success then means only that
        // BlueZ accepted the write.
        g_variant_builder_add(&options, "{sv}", "type",
                              g_variant_new_string(kind == ports::WriteKind::WithResponse ? "request" : "command"));
        // "@ay" takes the finished byte array as it is, while "a{sv}" takes the builder and ends
        // it, so the options need no clearing afterwards.
        auto reply = bus_->call(path_, kCharacteristic, "WriteValue",
                                g_variant_new("(@aya{sv})", byteArray(value), &options), nullptr);
        if (!reply) return reply.error();
        return Ok{};
    }

    ports::GattStatus enableNotifications() override {
        auto reply = bus_->call(path_, kCharacteristic, "StartNotify", nullptr, nullptr);
        // This connection already has the notifications of a link opened before.
        if (!reply && reply.error().text != "Already notifying (org.bluez.Error.Failed)") return reply.error();
        return Ok{};
    }

    // Registering alone starts nothing on the device; enableNotifications() does that.
    ports::GattResult<ports::HandlerToken> addValueChangedHandler(std::function<void(ports::Bytes)> handler) override {
        return bus_->router().addValueHandler(path_, std::move(handler));
    }
    void removeValueChangedHandler(ports::HandlerToken token) override { bus_->router().removeHandler(token); }

private:
    // Shared, so the bus outlives the central for as long as one of these objects is still held.
    std::shared_ptr<BluezBus> bus_;
    std::string path_;
    std::string uuid_;
};

class BluezService final : public ports::GattService {
public:
    BluezService(std::shared_ptr<BluezBus> bus, std::string path, std::string uuid, std::string statusWord)
        : bus_(std::move(bus)),
          path_(std::move(path)),
          uuid_(lower(std::move(uuid))),
          statusWord_(std::move(statusWord)) {}

    std::string uuid() const override { return uuid_; }

    ports::GattResult<std::vector<std::shared_ptr<ports::GattCharacteristic>>> characteristics(
        const std::string& uuid) override {
        auto objects = bus_->objects();
        if (!objects) return objects.error();
        // Tells a service that is gone, which is a failure, from one that merely lacks the wanted
        // UUID, which gives an empty list.
        bool present = std::any_of(objects->services.begin(), objects->services.end(),
                                   [&](const ServiceObject& service) { return service.path == path_; });
        // The device went away with its services, as an unreachable device would.
        if (!present) return ports::GattFailure::withStatus(ports::gatt_status::unreachable, statusWord_);
        std::vector<std::shared_ptr<ports::GattCharacteristic>> found;
        // A service may hold several characteristics with the same UUID. Each has its own path, so
        // all of them are returned.
        for (const CharacteristicObject& characteristic : objects->characteristics)
            if (characteristic.service == path_ && sameUuid(characteristic.uuid, uuid))
                found.push_back(std::make_shared<BluezCharacteristic>(bus_, characteristic.path, characteristic.uuid));
        return found;
    }

    // BlueZ removes a service's objects when the device's services change,
    // and shows the new ones under new paths.
    ports::GattResult<ports::HandlerToken> addRemovedHandler(std::function<void()> handler) override {
        return bus_->router().addRemovedHandler(path_, std::move(handler));
    }
    void removeRemovedHandler(ports::HandlerToken token) override { bus_->router().removeHandler(token); }

    // Handlers added through this object stay registered until they are removed by token.
    void close() override {}

private:
    std::shared_ptr<BluezBus> bus_;
    std::string path_;
    std::string uuid_;
    std::string statusWord_;
};

class BluezDevice final : public ports::GattDevice {
public:
    BluezDevice(std::shared_ptr<BluezBus> bus, std::string path, const CentralOptions& options)
        : bus_(std::move(bus)),
          path_(std::move(path)),
          servicesTimeout_(options.servicesTimeout),
          statusWord_(options.statusWord) {}

    ports::GattResult<std::string> name() override {
        auto device = state();
        if (!device) return device.error();
        return device->name;
    }

    ports::GattResult<bool> connected() override {
        auto device = state();
        if (!device) return device.error();
        return device->connected;
    }

    ports::GattResult<std::vector<std::shared_ptr<ports::GattService>>> discoverServices() override {
        Clock& clock = bus_->clock();
        // Set once before the loop, so a stream of unrelated changes can't stretch the wait.
        TimePoint deadline = clock.now() + servicesTimeout_;
        for (;;) {
            // Must be read before the state. If the count is 7 here and a change makes it 8 while
            // the state is being fetched, waiting on 7 returns at once; read afterwards, the count
            // would hide that change and the wait could last until the deadline.
            std::uint64_t seen = bus_->router().changes();
            auto device = state();
            if (!device) return device.error();
            // Tested in every round, so a link that drops during the wait ends it early instead of
            // using up the timeout.
            if (!device->connected) return ports::GattFailure::withStatus(ports::gatt_status::unreachable, statusWord_);
            if (device->servicesResolved) break;
            // Comes after the fresh state, so services resolved just before the deadline still
            // count.
            if (clock.now() >= deadline)
                return ports::GattFailure::withStatus(ports::gatt_status::unreachable, statusWord_);
            bus_->router().waitForChange(seen, clock, deadline);
        }
        auto objects = bus_->objects();
        if (!objects) return objects.error();
        std::vector<std::shared_ptr<ports::GattService>> services;
        // Secondary services are left out. A device without primary services gives an empty list,
        // not a failure.
        for (const ServiceObject& service : objects->services)
            if (service.device == path_ && service.primary)
                services.push_back(std::make_shared<BluezService>(bus_, service.path, service.uuid, statusWord_));
        return services;
    }

    ports::GattResult<ports::HandlerToken> addConnectionHandler(std::function<void(bool)> handler) override {
        return bus_->router().addConnectionHandler(path_, std::move(handler));
    }
    void removeConnectionHandler(ports::HandlerToken token) override { bus_->router().removeHandler(token); }

    ports::GattResult<std::uint16_t> mtu() override {
        auto objects = bus_->objects();
        if (!objects) return objects.error();
        // The MTU belongs to the connection, but BlueZ reports it on characteristics, so the first
        // one below this device that has a value answers. The path is compared because a
        // characteristic's record names its service, not its device.
        for (const CharacteristicObject& characteristic : objects->characteristics)
            if (under(characteristic.path, path_) && characteristic.mtu) return *characteristic.mtu;
        return systemFailure("BlueZ reports no MTU for " + path_);
    }

    // The device stays connected: it is the computer's pointer too.
    void close() override {}

private:
    ports::GattResult<DeviceObject> state() {
        auto props = bus_->properties(path_, kDevice);
        if (!props) return props.error();
        return parseDevice(path_, props->get());
    }

    std::shared_ptr<BluezBus> bus_;
    std::string path_;
    Duration servicesTimeout_;
    std::string statusWord_;
};

}  // namespace

// The bus is built from options.bus before options is moved from. This relies on bus_ being
// declared before options_ in the class.
BluezCentral::BluezCentral(Clock& clock, CentralOptions options)
    : bus_(std::make_shared<BluezBus>(clock, options.bus)), options_(std::move(options)) {}

BluezCentral::~BluezCentral() = default;

ports::GattResult<std::vector<ports::PairedDevice>> BluezCentral::pairedDevices() {
    auto objects = bus_->objects();
    if (!objects) return objects.error();
    using Kind = ports::GattFailure::Kind;
    // No adapter and adapters that are all off are separate failures; one powered adapter is
    // enough to go on.
    if (objects->adapters.empty()) return ports::GattFailure::of(Kind::NoAdapter, "no Bluetooth adapter");
    std::vector<std::string> powered;
    for (const AdapterObject& adapter : objects->adapters)
        if (adapter.powered) powered.push_back(adapter.path);
    if (powered.empty()) return ports::GattFailure::of(Kind::BluetoothOff, "Bluetooth is turned off");

    std::vector<ports::PairedDevice> paired;
    for (const DeviceObject& device : objects->devices) {
        bool onPowered = std::find(powered.begin(), powered.end(), device.adapter) != powered.end();
        // A device known through an adapter that is off is skipped even if another adapter is on.
        // The path stored here is what device() expects as its id.
        if (device.paired && device.lowEnergy && onPowered) paired.push_back({device.name, device.path});
    }
    return paired;
}

ports::HandlerToken BluezCentral::addAvailabilityHandler(std::function<void()> handler) {
    return bus_->router().addAvailabilityHandler(std::move(handler));
}

void BluezCentral::removeAvailabilityHandler(ports::HandlerToken token) { bus_->router().removeHandler(token); }

ports::GattResult<std::shared_ptr<ports::GattDevice>> BluezCentral::device(const std::string& id) {
    // Checks only the form: "AA:BB" fails here because an object path starts with '/'. GDBus
    // demands a well-formed path from its callers; whether the device exists shows in the next
    // call.
    if (!g_variant_is_object_path(id.c_str())) return systemFailure("no Bluetooth device " + id);
    auto props = bus_->properties(id, kDevice);
    if (!props) return props.error();
    DeviceObject device = parseDevice(id, props->get());
    if (!device.paired) return systemFailure(device.name + " isn't paired with this computer");
    // The result isn't awaited, so the returned device may still be disconnected, and
    // discoverServices() then answers unreachable at once.
    if (!device.connected) bus_->connectInBackground(id);
    return std::shared_ptr<ports::GattDevice>(std::make_shared<BluezDevice>(bus_, id, options_));
}

}  // namespace kc::platform::linux_desktop::bluez
