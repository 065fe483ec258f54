/*
 * Stands in for the Bluetooth system with devices that exist only in memory. The device, service
 * and characteristic classes are thin adapters that share one SimulatedKestrov and forward to it,
 * so objects fetched separately for one id act on the same device. SimulatedCentral keeps the
 * device list under mutex_, while a demo thread runs the devices' timers until stop_ is set under
 * demoMutex_. makeSimulatedCentral puts it all together and starts the demo last.
 */
#include "sim/simulated_central.h"

#include <algorithm>

#include "sim/simulated_updater.h"

namespace kc::sim {

namespace {

using ports::Bytes;
using ports::GattFailure;
using ports::GattResult;
using ports::GattStatus;

// Holds nothing but the device and a uuid, so several of these for one uuid are interchangeable.
// The shared pointer keeps the device alive as long as a caller keeps the characteristic.
class SimCharacteristic final : public ports::GattCharacteristic, public firmware::QueuedWriter {
public:
    SimCharacteristic(std::shared_ptr<SimulatedKestrov> device, std::string uuid)
        : device_(std::move(device)), uuid_(std::move(uuid)) {}
    std::string uuid() const override { return uuid_; }
    GattResult<Bytes> read() override { return device_->read(uuid_); }
    GattStatus write(const Bytes& value, ports::WriteKind kind) override { return device_->write(uuid_, value, kind); }
    GattResult<std::shared_ptr<firmware::PendingWrite>> writeQueued(const Bytes& value) override {
        return device_->writeQueued(uuid_, value);
    }
    GattStatus enableNotifications() override { return device_->enableNotifications(uuid_); }
    GattResult<ports::HandlerToken> addValueChangedHandler(std::function<void(Bytes)> handler) override {
        return device_->addValueHandler(uuid_, std::move(handler));
    }
    // Only the token is passed on, and connection handlers are removed through the same call, so a
    // token must be unique across both kinds.
    void removeValueChangedHandler(ports::HandlerToken token) override { device_->removeHandler(token); }

private:
    std::shared_ptr<SimulatedKestrov> device_;
    std::string uuid_;
};

class SimService final : public ports::GattService {
public:
    explicit SimService(std::shared_ptr<SimulatedKestrov> device) : device_(std::move(device)) {}
    std::string uuid() const override { return std::string(device::uuid::service); }
    GattResult<std::vector<std::shared_ptr<ports::GattCharacteristic>>> characteristics(
        const std::string& uuid) override {
        // The device is asked first, so a failure it reports comes back as an error. A uuid it
        // merely doesn't have gives an empty list instead.
        GattStatus ok = device_->check(SimOp::GetCharacteristic, uuid);
        if (!ok) return ok.error();
        std::vector<std::shared_ptr<ports::GattCharacteristic>> found;
        if (device_->has(uuid)) found.push_back(std::make_shared<SimCharacteristic>(device_, uuid));
        return found;
    }
    // The simulated Kestrov's service lasts as long as its connection.
    GattResult<ports::HandlerToken> addRemovedHandler(std::function<void()>) override { return ports::HandlerToken{0}; }
    void removeRemovedHandler(ports::HandlerToken) override {}
    void close() override {}

private:
    std::shared_ptr<SimulatedKestrov> device_;
};

// Another service every device has, so discovery never returns an empty list.
class BatteryService final : public ports::GattService {
public:
    std::string uuid() const override { return "0000180f-0000-1000-8000-00805f9b34fb"; }
    GattResult<std::vector<std::shared_ptr<ports::GattCharacteristic>>> characteristics(const std::string&) override {
        return std::vector<std::shared_ptr<ports::GattCharacteristic>>{};
    }
    // The handler is dropped and never called, so the token stands for nothing and removing it
    // does nothing.
    GattResult<ports::HandlerToken> addRemovedHandler(std::function<void()>) override { return ports::HandlerToken{0}; }
    void removeRemovedHandler(ports::HandlerToken) override {}
    void close() override {}
};

class SimDevice final : public ports::GattDevice {
public:
    explicit SimDevice(std::shared_ptr<SimulatedKestrov> device) : device_(std::move(device)) {}
    GattResult<std::string> name() override { return device_->name(); }
    GattResult<bool> connected() override { return device_->connectionStatus(); }
    GattResult<std::vector<std::shared_ptr<ports::GattService>>> discoverServices() override {
        if (auto failure = device_->discover()) return *failure;
        std::vector<std::shared_ptr<ports::GattService>> services{std::make_shared<BatteryService>()};
        // Without its own service the device still lists the battery service, so callers must look
        // for the uuid and not for an empty list.
        if (device_->hasService()) services.push_back(std::make_shared<SimService>(device_));
        return services;
    }
    GattResult<ports::HandlerToken> addConnectionHandler(std::function<void(bool)> handler) override {
        return device_->addConnectionHandler(std::move(handler));
    }
    void removeConnectionHandler(ports::HandlerToken token) override { device_->removeHandler(token); }
    GattResult<std::uint16_t> mtu() override { return device_->mtu(); }
    void close() override {}

private:
    std::shared_ptr<SimulatedKestrov> device_;
};

}  // namespace

// stop_ is set under demoMutex_, so the demo thread can't miss the wake between testing stop_ and
// starting to wait. The join comes before the members that thread uses are destroyed; without a
// demo there is nothing to join.
SimulatedCentral::~SimulatedCentral() {
    {
        std::lock_guard lock(demoMutex_);
        stop_ = true;
    }
    demoWake_.notify_all();
    if (demo_.joinable()) demo_.join();
}

// A device added after startDemo has its timers run, because the loop reads the list afresh each
// round, but its own startDemo isn't called here.
std::shared_ptr<SimulatedKestrov> SimulatedCentral::addDevice(std::string id, std::string name) {
    auto device = std::make_shared<SimulatedKestrov>(clock_, std::move(name), statusWord_);
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(id), device});
    return device;
}

void SimulatedCentral::setListFailure(std::optional<GattFailure> failure) {
    std::lock_guard lock(mutex_);
    listFailure_ = std::move(failure);
}

// Returns a copy, so callers can call into the devices without holding mutex_. The shared pointers
// in it keep the devices alive meanwhile.
std::vector<SimulatedCentral::Entry> SimulatedCentral::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

// To be called once at most: assigning to a std::thread that is still joinable ends the program.
void SimulatedCentral::startDemo() {
    for (const Entry& entry : entries()) entry.device->startDemo();
    demo_ = std::thread([this] {
        std::unique_lock lock(demoMutex_);
        while (!stop_) {
            // Stays at the maximum when there are no devices, which leaves the wait below to its
            // one-second limit.
            TimePoint next = TimePoint::max();
            for (const Entry& entry : entries()) next = std::min(next, entry.device->nextTimer());
            if (clock_.now() < next) {
                // Waits for the nearest timer but no longer than a second, then looks again, so a
                // device or timer added meanwhile is noticed. A timer 300 ms away is waited for in
                // one go; one 5 s away takes several rounds.
                clock_.waitUntil(demoWake_, lock, std::min(next, clock_.now() + std::chrono::seconds(1)));
                continue;
            }
            // The timers run without demoMutex_, so the destructor can set stop_ while they do.
            // The loop sees it once the lock is taken again.
            lock.unlock();
            for (const Entry& entry : entries()) entry.device->runTimers();
            lock.lock();
        }
    });
}

void SimulatedCentral::flush() {
    for (const Entry& entry : entries()) entry.device->flush();
}

std::uint64_t SimulatedCentral::notificationsMade() const {
    std::uint64_t made = 0;
    for (const Entry& entry : entries()) made += entry.device->notificationsMade();
    return made;
}

GattResult<std::vector<ports::PairedDevice>> SimulatedCentral::pairedDevices() {
    // Counted before the failure is looked at, so failed searches count too.
    ++searches_;
    {
        // The inner block releases mutex_ before entries() locks it again; one thread can't lock a
        // std::mutex twice.
        std::lock_guard lock(mutex_);
        if (listFailure_) return *listFailure_;
    }
    std::vector<ports::PairedDevice> devices;
    for (const Entry& entry : entries()) devices.push_back({entry.device->name(), entry.id});
    return devices;
}

// Each call wraps the same shared device in a new SimDevice. An unknown id is an error, not a null
// device.
GattResult<std::shared_ptr<ports::GattDevice>> SimulatedCentral::device(const std::string& id) {
    for (const Entry& entry : entries())
        if (entry.id == id) return std::shared_ptr<ports::GattDevice>(std::make_shared<SimDevice>(entry.device));
    return GattFailure::system("Element not found.", 0x80070490);
}

std::unique_ptr<SimulatedCentral> makeSimulatedCentral(Clock& clock, std::string statusWord,
                                                       std::optional<std::int32_t> startBattery) {
    auto central = std::make_unique<SimulatedCentral>(clock, std::move(statusWord));
    auto kestrov = central->addDevice("sim:kestrov", "Kestrov (simulated)");
    if (startBattery) {
        device::Status status = kestrov->status();
        // Held to a percentage: -5 becomes 0 and 130 becomes 100. Charging is turned off with it,
        // as batteryNotice says nothing about a low battery on the charger.
        status.battery = std::clamp(*startBattery, 0, 100);
        status.charging = false;
        kestrov->setStatus(status);
    }
    attachSimulatedUpdater(clock, kestrov);
    central->startDemo();
    return central;
}

}  // namespace kc::sim
