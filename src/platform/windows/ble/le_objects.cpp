/*
 * Puts the port's device, service and characteristic interfaces on top of the seam's objects.
 * Asynchronous operations block in LeCalls until an answer or the limit, and seam errors become
 * port failures on the way. Each event handler is wrapped in a HandlerSlot that the Windows
 * callback shares; Registrations pairs it with Windows' token, and removal disarms the slot before
 * the event is revoked. A device hands its LeCalls to the services it finds, and they hand it to
 * their characteristics, while a service refers back to its device only weakly.
 */
#include "platform/windows/ble/le_objects.h"

#include <algorithm>

#include "platform/windows/ble/handler_slot.h"
#include "platform/windows/ble/registrations.h"
#include "ports/queued_writes.h"

namespace kc::platform::windows_desktop::ble {

namespace {

using ports::GattResult;
using ports::GattStatus;

// A data packet written without response, still under way; the firmware
// transfer keeps several in flight and asks each whether it is done.
class PendingPacket final : public ports::PendingWrite {
public:
    // Arrival subscribes to the completion right here, so an answer that comes before anyone asks
    // is kept for finished() and wait().
    PendingPacket(Operation<Ok> write, LeCalls calls) : arrival_(std::move(write)), calls_(calls) {}
    bool finished() const override { return arrival_.arrived(); }
    // The limit counts from this call, not from the start of the write. A packet that has already
    // finished returns at once; one that runs out of time is cancelled and reported as a timeout.
    GattStatus wait() override { return gattResultOf(arrival_.wait(*calls_.clock, calls_.limit)); }

private:
    Arrival<Ok> arrival_;
    LeCalls calls_;
};

class PortCharacteristic final : public ports::GattCharacteristic, public ports::QueuedWriter {
public:
    PortCharacteristic(std::shared_ptr<LeCharacteristic> characteristic, LeCalls calls)
        : characteristic_(std::move(characteristic)), calls_(calls) {}

    std::string uuid() const override { return characteristic_->uuid(); }
    GattResult<ports::Bytes> read() override { return calls_.wait(characteristic_->read()); }
    GattStatus write(const ports::Bytes& value, ports::WriteKind kind) override {
        return calls_.wait(characteristic_->write(value, kind));
    }
    // Returns as soon as the write is started, so this result is a success in any case; a failed
    // write shows only in the wait() of the returned object.
    GattResult<std::shared_ptr<ports::PendingWrite>> writeQueued(const ports::Bytes& value) override {
        return std::shared_ptr<ports::PendingWrite>(
            std::make_shared<PendingPacket>(characteristic_->write(value, ports::WriteKind::WithoutResponse), calls_));
    }
    GattStatus enableNotifications() override {
        // The descriptors have to be fetched before the configuration is written; if that fails,
        // the write isn't tried and the caller gets the fetch's failure.
        GattStatus fetched = calls_.wait(characteristic_->fetchDescriptors());
        if (!fetched) return fetched;
        return calls_.wait(characteristic_->writeNotifyConfiguration());
    }

    GattResult<ports::HandlerToken> addValueChangedHandler(std::function<void(ports::Bytes)> handler) override {
        // The callback captures the slot and not this object, so an event delivered after removal
        // still finds a living, disarmed slot. An event may also arrive before the token is
        // returned, so the handler must cope with running that early.
        auto slot = std::make_shared<HandlerSlot<ports::Bytes>>(std::move(handler));
        Answer<EventToken> token =
            characteristic_->onValueChanged([slot](ports::Bytes bytes) { slot->call(std::move(bytes)); });
        if (!token) return gattFailureOf(token.error());
        return handlers_.add(*token, slot);
    }
    void removeValueChangedHandler(ports::HandlerToken token) override {
        // Disarming waits for a handler call in progress, so this must not be called from inside
        // the handler itself. An unknown or already removed token yields nothing, and Windows
        // isn't asked.
        if (auto windowsToken = handlers_.remove(token)) characteristic_->removeValueChanged(*windowsToken);
    }

private:
    std::shared_ptr<LeCharacteristic> characteristic_;
    LeCalls calls_;
    Registrations<HandlerSlot<ports::Bytes>> handlers_;
};

// Windows tells only that the device's services changed. The service this
// link holds is gone when Windows no longer lists it, or lists another one
// under its UUID: a restarted GATT server hands out new attributes.
bool stillListed(LeDevice& device, const std::string& uuid, std::uint16_t handle, const LeCalls& calls) {
    auto listed = calls.wait(device.services(false));
    // A listing that fails or times out counts as the service being gone.
    if (!listed) return false;
    return std::any_of(listed->begin(), listed->end(), [&](const std::shared_ptr<LeService>& service) {
        // UUID and handle must both match: a service held with handle 32 is gone if the same UUID
        // is now listed with handle 40.
        return service && service->uuid() == uuid && service->attributeHandle() == handle;
    });
}

class PortService final : public ports::GattService {
public:
    PortService(std::shared_ptr<LeService> service, std::weak_ptr<LeDevice> device, LeCalls calls)
        : service_(std::move(service)), device_(std::move(device)), calls_(calls) {}

    std::string uuid() const override { return service_->uuid(); }

    GattResult<std::vector<std::shared_ptr<ports::GattCharacteristic>>> characteristics(
        const std::string& uuid) override {
        auto found = calls_.wait(service_->characteristics(uuid));
        if (!found) return found.error();
        std::vector<std::shared_ptr<ports::GattCharacteristic>> characteristics;
        for (auto& characteristic : *found)
            if (characteristic) characteristics.push_back(portCharacteristic(characteristic, calls_));
        return characteristics;
    }

    GattResult<ports::HandlerToken> addRemovedHandler(std::function<void()> handler) override {
        auto device = device_.lock();
        // With the device already freed there is nothing to subscribe to, and the caller gets the
        // "not found" failure.
        if (!device) return gattFailureOf(PlatformError::notFound());
        auto slot = std::make_shared<HandlerSlot<>>(std::move(handler));
        // Shared by all runs of the callback below, so that the handler hears of the removal at
        // most once.
        auto told = std::make_shared<std::atomic<bool>>(false);
        // The device is captured weakly so that the subscription doesn't keep it alive; UUID and
        // handle are copied so that the callback never needs this PortService.
        Answer<EventToken> token = device->onServicesChanged(
            [slot, told, weak = device_, uuid = uuid(), handle = service_->attributeHandle(), calls = calls_] {
                auto device = weak.lock();
                // A device that no longer exists counts as a removed service. The listing blocks
                // the event's thread for up to the call limit; testing the flag first spares that
                // once the removal was told.
                if (*told || (device && stillListed(*device, uuid, handle, calls))) return;
                // Two overlapping events can both find the service missing; the exchange lets just
                // one of them through to the handler.
                if (!told->exchange(true)) slot->call();
            });
        if (!token) return gattFailureOf(token.error());
        return handlers_.add(*token, slot);
    }
    void removeRemovedHandler(ports::HandlerToken token) override {
        // The slot is disarmed even when the device is gone and there is no event left to revoke.
        auto windowsToken = handlers_.remove(token);
        auto device = device_.lock();
        if (windowsToken && device) device->removeServicesChanged(*windowsToken);
    }

    void close() override { service_->close(); }

private:
    std::shared_ptr<LeService> service_;
    std::weak_ptr<LeDevice> device_;
    LeCalls calls_;
    Registrations<HandlerSlot<>> handlers_;
};

class PortDevice final : public ports::GattDevice {
public:
    PortDevice(std::shared_ptr<LeDevice> device, LeCalls calls) : device_(std::move(device)), calls_(calls) {}

    // Name and connection state are answered directly by the seam, so there is no operation to
    // wait for and no limit applies.
    GattResult<std::string> name() override { return gattResultOf(device_->name()); }
    GattResult<bool> connected() override { return gattResultOf(device_->connected()); }

    GattResult<std::vector<std::shared_ptr<ports::GattService>>> discoverServices() override {
        // Uncached, so the device itself is asked, unlike the cached listing in stillListed.
        auto found = calls_.wait(device_->services(true));
        if (!found) return found.error();
        std::vector<std::shared_ptr<ports::GattService>> services;
        for (auto& service : *found)
            if (service) services.push_back(portService(service, device_, calls_));
        return services;
    }

    GattResult<ports::HandlerToken> addConnectionHandler(std::function<void(bool)> handler) override {
        auto slot = std::make_shared<HandlerSlot<bool>>(std::move(handler));
        Answer<EventToken> token = device_->onConnectionChanged([slot](bool connected) { slot->call(connected); });
        if (!token) return gattFailureOf(token.error());
        return handlers_.add(*token, slot);
    }
    void removeConnectionHandler(ports::HandlerToken token) override {
        if (auto windowsToken = handlers_.remove(token)) device_->removeConnectionChanged(*windowsToken);
    }

    // The PDU size is passed on unchanged, with nothing subtracted for headers.
    GattResult<std::uint16_t> mtu() override { return calls_.wait(device_->maxPduSize()); }
    void close() override { device_->close(); }

private:
    std::shared_ptr<LeDevice> device_;
    LeCalls calls_;
    Registrations<HandlerSlot<bool>> handlers_;
};

}  // namespace

// LeCalls is copied into each object, but its clock is only pointed to and must outlive them all.
std::shared_ptr<ports::GattDevice> portDevice(std::shared_ptr<LeDevice> device, LeCalls calls) {
    return std::make_shared<PortDevice>(std::move(device), calls);
}

std::shared_ptr<ports::GattService> portService(std::shared_ptr<LeService> service, std::weak_ptr<LeDevice> device,
                                                LeCalls calls) {
    return std::make_shared<PortService>(std::move(service), std::move(device), calls);
}

std::shared_ptr<ports::GattCharacteristic> portCharacteristic(std::shared_ptr<LeCharacteristic> characteristic,
                                                              LeCalls calls) {
    return std::make_shared<PortCharacteristic>(std::move(characteristic), calls);
}

}  // namespace kc::platform::windows_desktop::ble
