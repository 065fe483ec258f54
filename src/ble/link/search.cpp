/*
 * Runs the Bluetooth thread's search: every few seconds a pass goes through the paired devices for
 * a connected Kestrov with the Companion service. find() returns one of four outcomes and
 * searchPass() turns it into device state, or opens the link and stays with it until it ends.
 * stop() and the platform's availability handler act from other threads, through the mutex and
 * condition variable in PauseState. lastProblem_ carries over between passes so that a lasting
 * problem is logged once.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "ble/link/device_link.h"
#include "ble/link/link_names.h"
#include "log/log.h"

namespace kc::ble::link {

namespace {

// Never equal to a real problem text, so a device without the service is
// warned about once until something else happens.
const std::string kNoServiceMarker = std::string("\x01no Companion service", 21);

constexpr Duration kSearchPause = std::chrono::seconds(3);
// A search or service discovery that takes longer than this gets a log line.
constexpr Duration kSlow = std::chrono::seconds(2);

// One decimal place: 2540 ms gives "2.5".
std::string seconds(Duration duration) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(duration).count());
    return text;
}

// Finds the word anywhere in the name, in upper or lower case, so "My KESTROV 2" matches. The name
// is taken by value because it is lowercased in place.
bool namesKestrov(std::string name) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of a UTF-8 name can be where char is signed.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.find("kestrov") != std::string::npos;
}

// Gives the state to show when Bluetooth itself is unusable. The two remaining kinds give nothing,
// and the caller goes back to searching.
std::optional<ConnectionState> shownFor(ports::GattFailure::Kind kind) {
    using Kind = ports::GattFailure::Kind;
    switch (kind) {
        case Kind::Unsupported: return ConnectionState::Unsupported;
        case Kind::BluetoothOff: return ConnectionState::BluetoothOff;
        case Kind::NoAdapter: return ConnectionState::NoAdapter;
        case Kind::ServiceStopped: return ConnectionState::BluetoothStopped;
        case Kind::NoSystemBus: return ConnectionState::NoSystemBus;
        case Kind::Status:
        case Kind::System: break;
    }
    return std::nullopt;
}

}  // namespace

DeviceLink::Problem DeviceLink::problemOf(const ports::GattFailure& failure) {
    return Problem{failure.describe(), shownFor(failure.kind)};
}

DeviceLink::DeviceLink(LinkParts parts) : parts_(std::move(parts)) {}

// The thread uses this object, so it must have ended before the members go. A link that was never
// started has nothing to join.
DeviceLink::~DeviceLink() {
    stop();
    if (thread_.joinable()) thread_.join();
}

// May succeed only once per object: assigning over a joinable std::thread terminates the process,
// and stop_ never goes back to false.
kc::Status DeviceLink::start(ports::ThreadStarter& threads) {
    Result<std::thread> started = threads.start("kestrov-ble", [this] { run(); });
    if (!started) return started.error();
    thread_ = std::move(*started);
    return success();
}

void DeviceLink::stop() {
    {
        std::lock_guard lock(pause_->mutex);
        // Set under the mutex although it is atomic: otherwise pause() could test it, miss the
        // notification and sleep on to its deadline. setUp() relies on the same lock when it
        // registers its queue.
        stop_ = true;
        if (pause_->current) pause_->current->interrupt();
    }
    pause_->wake.notify_all();
}

// Bluetooth turned on or off, or its adapter or service came or went, ends
// the pause at once: the page shows the change without waiting for a pass.
bool DeviceLink::pause(Duration duration) {
    TimePoint deadline = parts_.clock.now() + duration;
    std::unique_lock lock(pause_->mutex);
    // The loop absorbs spurious wakeups. An availability change ends the pause early but still
    // returns true, so the caller goes on.
    while (!stopping() && !pause_->availabilityChanged && parts_.clock.now() < deadline)
        parts_.clock.waitUntil(pause_->wake, lock, deadline);
    return !stopping();
}

void DeviceLink::run() {
    log::info(log::target::bleLink, "looking for Kestrov");
    // The handler holds its own reference to PauseState and not `this`, so a call still running
    // during shutdown has a live mutex to lock.
    ports::HandlerToken watch = parts_.central.addAvailabilityHandler([pause = pause_] {
        {
            std::lock_guard lock(pause->mutex);
            pause->availabilityChanged = true;
        }
        pause->wake.notify_all();
    });
    while (!stopping()) {
        // The first pass starts without a pause.
        if (!firstPass_ && !pause(kSearchPause)) break;
        firstPass_ = false;
        searchPass();
        // A pass that opened a link returns only when that link has ended, so this runs between
        // links and not during one.
        if (parts_.updates) parts_.updates->runDeadlines();
    }
    parts_.central.removeAvailabilityHandler(watch);
}

void DeviceLink::searchPass() {
    {
        // A change from here on is one this pass may not have seen.
        std::lock_guard lock(pause_->mutex);
        // Cleared before find() and not after it, so a change during the pass cuts the next pause
        // short.
        pause_->availabilityChanged = false;
    }
    TimePoint started = parts_.clock.now();
    FindOutcome outcome = find();
    Duration took = parts_.clock.now() - started;
    if (took > kSlow) log::info(log::target::bleLink, "looking for Kestrov took " + seconds(took) + " s");

    if (auto* problem = std::get_if<Problem>(&outcome)) {
        // The same text on later passes isn't logged again; a different one is.
        if (problem->text != lastProblem_) log::warn(log::target::bleLink, "looking for Kestrov: " + problem->text);
        lastProblem_ = problem->text;
        if (problem->shown) {
            // Sets the state in one change. Going through reset() would announce Searching before
            // the real reason on each pass, which is why the settings are cleared separately.
            parts_.kestrov.modify([shown = *problem->shown](DeviceState& state) {
                state = DeviceState{};
                state.connection = shown;
            });
            parts_.kestrov.modifySettings([](DeviceSettings& settings) { settings = DeviceSettings{}; });
        } else {
            parts_.kestrov.reset();
        }
    } else if (std::holds_alternative<NothingFound>(outcome)) {
        parts_.kestrov.reset();
        // Forgetting the problem lets it be logged again should it return after a pass without
        // one.
        lastProblem_.clear();
    } else if (auto* missing = std::get_if<NoService>(&outcome)) {
        if (lastProblem_ != kNoServiceMarker)
            log::warn(log::target::bleLink, missing->name +
                                                " is connected but has no Companion service (older firmware, or " +
                                                parts_.words.bluetoothStack + " cached the old services)");
        lastProblem_ = kNoServiceMarker;
        parts_.kestrov.modify([name = missing->name](DeviceState& state) {
            state = DeviceState{};
            state.name = name;
            state.connection = ConnectionState::NoService;
        });
        // find() leaves this device open for the caller, so it has to be closed here.
        missing->device->close();
    } else if (auto* found = std::get_if<Found>(&outcome)) {
        Open link;
        link.device = found->device;
        link.service = found->service;
        // Blocks until the link ends; the lines after it are the teardown.
        kc::Status outcome = open(link);
        if (stopping()) {
            // Shutting down: nothing is logged or announced at exit.
            undo(link);
            link.service->close();
            link.device->close();
            return;
        }
        close(link, outcome);
    }
}

// Takes the first paired device that has the name and is connected; later entries aren't looked
// at. A failure on such a device ends the pass as a Problem. Each path closes the device it
// opened, except Found and NoService, which pass it to searchPass().
DeviceLink::FindOutcome DeviceLink::find() {
    auto listed = parts_.central.pairedDevices();
    if (!listed) return problemOf(listed.error());

    for (const ports::PairedDevice& entry : *listed) {
        if (!namesKestrov(entry.name)) continue;
        auto device = parts_.central.device(entry.id);
        if (!device) return problemOf(device.error());
        auto connected = (*device)->connected();
        if (!connected) {
            (*device)->close();
            return problemOf(connected.error());
        }
        // Paired but out of reach: another paired Kestrov may still be connected.
        if (!*connected) {
            (*device)->close();
            continue;
        }

        auto named = (*device)->name();
        // Prefers the name the device gives now and falls back to the one in the paired list.
        std::string name = named ? *named : entry.name;
        TimePoint started = parts_.clock.now();
        auto services = (*device)->discoverServices();
        Duration took = parts_.clock.now() - started;
        if (took > kSlow)
            log::info(log::target::bleLink, "service discovery on " + name + " took " + seconds(took) + " s");
        if (!services) {
            (*device)->close();
            // This failure concerns one device, not Bluetooth as a whole, so the text names the
            // device and no special state is shown.
            if (services.error().kind == ports::GattFailure::Kind::Status)
                return Problem{"service discovery on " + name + ": " + services.error().describe(), std::nullopt};
            return problemOf(services.error());
        }
        for (const auto& service : *services)
            if (service && sameUuid(service->uuid(), uuid::service)) return Found{*device, service};
        return NoService{name, *device};
    }
    return NothingFound{};
}

}  // namespace kc::ble::link
