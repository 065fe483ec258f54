#pragma once
// What stands behind the stand-in's classes: the simulated Kestrov, paired
// and connected as with --simulate, the Bluetooth radio, the journal of the
// writes the device receives and the control file the scenarios drive it by.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "ports/gatt_central.h"
#include "sim/simulated_central.h"
#include "sim/simulated_updater.h"

namespace kc::standin {

// Events reach their handlers on pool threads, one at a time, in order.
class EventQueue {
public:
    void post(std::function<void()> event);

private:
    void drain();
    std::mutex mutex_;
    std::vector<std::function<void()>> waiting_;
    bool draining_ = false;
};

// How many of the program's device, service and characteristic objects are
// alive: what it no longer uses must be released.
struct Census {
    std::atomic<int> devices{0}, services{0}, characteristics{0};
};

// Counts one object of a kind for as long as it lives.
class Counted {
public:
    explicit Counted(std::atomic<int>& count) : count_(count) { ++count_; }
    ~Counted() { --count_; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

private:
    std::atomic<int>& count_;
};

class World {
public:
    static World& get();

    static constexpr const char* kDeviceId = "BluetoothLE#BluetoothLE00:1a:7d:da:71:13-c4:5a:e1:0b:77:24";
    static constexpr const char* kPairedSelector =
        "System.Devices.Aep.ProtocolId:=\"{bb7bb05e-5972-42b5-94fc-76eaa7084d49}\" AND "
        "System.Devices.Aep.IsPaired:=System.StructuredQueryType.Boolean#True";

    ports::GattCentral& central() { return *central_; }
    EventQueue& events() { return events_; }
    Census& census() { return census_; }

    // Bumped by a GATT server restart: attributes of an older one are gone.
    std::uint32_t generation() const { return generation_.load(); }
    bool radioOn() const { return radioOn_.load(); }

    // Each once: the next write is refused; the next operation (of that name,
    // or any) never finishes.
    bool takeRefusal() { return refuseNext_.exchange(false); }
    bool takeHang(const std::string& operation);
    // The next operation of that name fails with "The device is not connected."
    bool takeFailure(const std::string& operation);

    void journal(const std::string& line);
    // The program looks for its devices: a dropped link comes back then.
    void searched();

    // Told of a radio switched or a GATT server restarted.
    using Listener = std::function<void()>;
    std::uint64_t listenRadio(Listener listener);
    std::uint64_t listenServices(Listener listener);
    void forget(std::uint64_t id);

    // One line of the control file.
    void command(const std::string& line);

private:
    World();
    void watchControl(const std::string& path);
    void tell(bool radio);

    SteadyClock clock_;
    std::unique_ptr<sim::SimulatedCentral> central_;
    std::shared_ptr<sim::SimulatedKestrov> kestrov_;
    std::shared_ptr<sim::SimulatedUpdater> updater_;
    EventQueue events_;
    Census census_;
    std::atomic<std::uint32_t> generation_{1};
    std::atomic<bool> radioOn_{true}, deviceOn_{true}, refuseNext_{false}, dropped_{false};
    std::mutex mutex_;
    std::string journalPath_;
    std::optional<std::string> hangNext_, failNext_;
    struct Entry {
        std::uint64_t id;
        bool radio;
        Listener listener;
    };
    std::vector<Entry> listeners_;
    std::uint64_t nextId_ = 1;
};

}  // namespace kc::standin
