/*
 * Holds the simulated device and the switches that steer it, and carries out the control commands
 * that change them. World::get builds the single World on first use; if a control path is set, a
 * detached thread polls that file and hands each line to command. Radio switches and GATT restarts
 * reach listeners through the EventQueue, which runs them in order on the pool.
 */
#include "world.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "async_operation.h"

namespace kc::standin {

void EventQueue::post(std::function<void()> event) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(event));
    // At most one drain is scheduled or running, which keeps events in order; it will also pick up
    // this one.
    if (draining_) return;
    draining_ = true;
    onPool([this] { drain(); });
}

void EventQueue::drain() {
    for (;;) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                // Cleared under the same lock as the empty check; otherwise an event posted in
                // between would wait with nobody to run it.
                draining_ = false;
                return;
            }
            batch.swap(waiting_);
        }
        // Run unlocked, so an event may itself post; that one lands in a later batch.
        for (auto& event : batch) event();
    }
}

namespace {

std::string environment(const char* name) {
    char value[1024];
    // A value too long for the buffer returns the size it needs, so it reads as unset, like an
    // empty one.
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

}  // namespace

World& World::get() {
    // Never freed: pool threads and the program's objects may use it until the process ends.
    static World* world = new World();  // NOLINT(cppcoreguidelines-owning-memory)
    return *world;
}

World::World() : journalPath_(environment("KESTROV_STANDIN_JOURNAL")) {
    central_ = std::make_unique<sim::SimulatedCentral>(clock_);
    kestrov_ = central_->addDevice(kDeviceId, "Kestrov (simulated)");
    updater_ = sim::attachSimulatedUpdater(clock_, kestrov_);
    central_->startDemo();
    std::string control = environment("KESTROV_STANDIN_CONTROL");
    // Started last, because a command may arrive at once and uses the parts built above.
    if (!control.empty()) std::thread([this, control] { watchControl(control); }).detach();
}

void World::journal(const std::string& line) {
    if (journalPath_.empty()) return;
    // The lock is not recursive, so a caller must not hold mutex_ when it journals.
    std::lock_guard lock(mutex_);
    std::ofstream(journalPath_, std::ios::app | std::ios::binary) << line << '\n';
}

bool World::takeHang(const std::string& operation) {
    std::lock_guard lock(mutex_);
    if (!hangNext_ || (!hangNext_->empty() && *hangNext_ != operation)) return false;
    hangNext_.reset();
    return true;
}

bool World::takeFailure(const std::string& operation) {
    std::lock_guard lock(mutex_);
    // No wildcard here, unlike takeHang; an unset failNext_ differs from any name.
    if (failNext_ != operation) return false;
    failNext_.reset();
    return true;
}

void World::searched() {
    // The exchange uses up the drop even while the device or radio is off; the link then returns
    // through the switches.
    if (dropped_.exchange(false) && deviceOn_ && radioOn_) kestrov_->reconnect();
}

std::uint64_t World::listenRadio(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back({nextId_, true, std::move(listener)});
    return nextId_++;
}

std::uint64_t World::listenServices(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back({nextId_, false, std::move(listener)});
    return nextId_++;
}

void World::forget(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const Entry& entry) { return entry.id == id; });
}

void World::tell(bool radio) {
    std::vector<Listener> told;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : listeners_)
            if (entry.radio == radio) told.push_back(entry.listener);
    }
    for (auto& listener : told) events_.post(listener);
}

void World::command(const std::string& line) {
    journal("control " + line);
    if (line == "device off") {
        deviceOn_ = false;
        kestrov_->disconnect();
    } else if (line == "device on") {
        deviceOn_ = true;
        // The link needs both switches: after device off and radio off, radio on alone leaves it
        // down.
        if (radioOn_) kestrov_->reconnect();
    } else if (line == "radio off") {
        radioOn_ = false;
        kestrov_->disconnect();
        tell(true);
    } else if (line == "radio on") {
        radioOn_ = true;
        if (deviceOn_) kestrov_->reconnect();
        tell(true);
    } else if (line == "gatt restart") {
        // Bumped before listeners are told, so a handler that rediscovers gets new handles.
        ++generation_;
        tell(false);
    } else if (line == "drop link") {
        // Set before the disconnect, so a search prompted by it finds the mark.
        dropped_ = true;
        kestrov_->disconnect();
    } else if (line == "silence on" || line == "silence off") {
        // Changes a copy of the current faults, so the others stay as they are.
        sim::SimFaults faults = kestrov_->faults();
        faults.silent = line == "silence on";
        kestrov_->setFaults(faults);
    } else if (line == "update goes back") {
        sim::UpdaterFaults faults;
        faults.goBack = true;
        updater_->setFaults(faults);
    } else if (line == "census") {
        journal("census devices=" + std::to_string(census_.devices.load()) +
                " services=" + std::to_string(census_.services.load()) +
                " characteristics=" + std::to_string(census_.characteristics.load()));
    } else if (line == "refuse next write") {
        refuseNext_ = true;
    } else if (line.starts_with("fail next ")) {
        std::lock_guard lock(mutex_);
        failNext_ = line.substr(10);
    } else if (line.starts_with("hang next ")) {
        std::lock_guard lock(mutex_);
        std::string name = line.substr(10);
        // The word operation stands for whichever operation asks first; takeHang matches the empty
        // name to any.
        hangNext_ = name == "operation" ? std::string() : name;
    } else {
        journal("control unknown: " + line);
    }
}

// The scenarios append lines to the control file; each is done once.
void World::watchControl(const std::string& path) {
    std::streamoff done = 0;
    std::string pending;
    for (;;) {
        std::ifstream file(path, std::ios::binary);
        if (file) {
            file.seekg(done);
            char c;
            while (file.get(c)) {
                // Counts skipped carriage returns too, so the next pass seeks to the right byte. A
                // line without its newline yet waits in pending.
                ++done;
                if (c == '\r') continue;
                if (c != '\n') {
                    pending += c;
                    continue;
                }
                if (!pending.empty()) command(pending);
                pending.clear();
            }
        }
        Sleep(20);
    }
}

}  // namespace kc::standin
