#pragma once
// A central whose paired devices are simulated: the Kestrov, and any others
// a test adds (other gadgets, a second Kestrov, one that is not connected).
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/system_words.h"
#include "device/companion_service.h"
#include "ports/gatt_central.h"
#include "sim/simulated_kestrov.h"

namespace kc::sim {

class SimulatedCentral final : public ports::GattCentral {
public:
    // Its devices write GATT statuses after `statusWord`, as the desktop's stack would.
    explicit SimulatedCentral(Clock& clock, std::string statusWord = SystemWords{}.gattStatus)
        : clock_(clock), statusWord_(std::move(statusWord)) {}
    ~SimulatedCentral() override;

    // A paired device; `id` must be unique.
    std::shared_ptr<SimulatedKestrov> addDevice(std::string id, std::string name);
    void setListFailure(std::optional<ports::GattFailure> failure);

    // How many times the paired devices were listed: one per search pass.
    int searches() const { return searches_.load(); }

    // Waits until every device has delivered what it notified so far.
    void flush();
    std::uint64_t notificationsMade() const;

    // Runs the devices' demo timers on a thread of their own until destroyed.
    void startDemo();

    ports::GattResult<std::vector<ports::PairedDevice>> pairedDevices() override;
    ports::GattResult<std::shared_ptr<ports::GattDevice>> device(const std::string& id) override;

private:
    struct Entry {
        std::string id;
        std::shared_ptr<SimulatedKestrov> device;
    };
    std::vector<Entry> entries() const;

    Clock& clock_;
    std::string statusWord_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::optional<ports::GattFailure> listFailure_;

    std::atomic<int> searches_{0};
    std::atomic<bool> stop_{false};
    std::mutex demoMutex_;
    std::condition_variable demoWake_;
    std::thread demo_;
};

// The central of "--simulate": one paired, connected "Kestrov (simulated)" in
// demo mode, its battery at startBattery % when given.
std::unique_ptr<SimulatedCentral> makeSimulatedCentral(Clock& clock, std::string statusWord = SystemWords{}.gattStatus,
                                                       std::optional<std::int32_t> startBattery = std::nullopt);

}  // namespace kc::sim
