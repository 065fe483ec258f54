#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

#include "ble/link/device_link.h"
#include "ble/link/link_names.h"
#include "log/log.h"

namespace kc::ble::link {

namespace {

// Never equal to a real problem text, so a device without the service is
// warned about once until something else happens.
const std::string kNoServiceMarker = std::string("\x01no Companion service", 21);

constexpr Duration kSearchPause = std::chrono::seconds(3);
constexpr Duration kSlow = std::chrono::seconds(2);

std::string seconds(Duration duration) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(duration).count());
    return text;
}

bool namesKestrov(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.find("kestrov") != std::string::npos;
}

}  // namespace

DeviceLink::DeviceLink(LinkParts parts) : parts_(parts) {}

DeviceLink::~DeviceLink() {
    stop();
    if (thread_.joinable()) thread_.join();
}

kc::Status DeviceLink::start(std::function<void()> atStart) {
    try {
        thread_ = std::thread([this, atStart = std::move(atStart)] {
            if (atStart) atStart();
            run();
        });
    } catch (const std::system_error& e) {
        return Error{e.what()};
    }
    return success();
}

void DeviceLink::stop() {
    {
        std::lock_guard lock(pauseMutex_);
        stop_ = true;
        if (current_) current_->interrupt();
    }
    pauseWake_.notify_all();
}

bool DeviceLink::pause(Duration duration) {
    TimePoint deadline = parts_.clock.now() + duration;
    std::unique_lock lock(pauseMutex_);
    while (!stopping() && parts_.clock.now() < deadline) parts_.clock.waitUntil(pauseWake_, lock, deadline);
    return !stopping();
}

void DeviceLink::run() {
    log::info(log::target::bleLink, "looking for Kestrov");
    while (!stopping()) {
        if (!firstPass_ && !pause(kSearchPause)) break;
        firstPass_ = false;
        searchPass();
        if (parts_.updates) parts_.updates->runDeadlines();
    }
}

void DeviceLink::searchPass() {
    TimePoint started = parts_.clock.now();
    FindOutcome outcome = find();
    Duration took = parts_.clock.now() - started;
    if (took > kSlow) log::info(log::target::bleLink, "looking for Kestrov took " + seconds(took) + " s");

    if (auto* problem = std::get_if<Problem>(&outcome)) {
        if (problem->text != lastProblem_) log::warn(log::target::bleLink, "looking for Kestrov: " + problem->text);
        lastProblem_ = problem->text;
        if (problem->unsupported) {
            parts_.kestrov.modify([](DeviceState& state) {
                state = DeviceState{};
                state.connection = ConnectionState::Unsupported;
            });
            parts_.kestrov.modifySettings([](DeviceSettings& settings) { settings = DeviceSettings{}; });
        } else {
            parts_.kestrov.reset();
        }
    } else if (std::holds_alternative<NothingFound>(outcome)) {
        parts_.kestrov.reset();
        lastProblem_.clear();
    } else if (auto* missing = std::get_if<NoService>(&outcome)) {
        if (lastProblem_ != kNoServiceMarker)
            log::warn(log::target::bleLink, missing->name +
                                                " is connected but has no Companion service (older firmware, or "
                                                "Windows cached the old services)");
        lastProblem_ = kNoServiceMarker;
        parts_.kestrov.modify([name = missing->name](DeviceState& state) {
            state = DeviceState{};
            state.name = name;
            state.connection = ConnectionState::NoService;
        });
        missing->device->close();
    } else if (auto* found = std::get_if<Found>(&outcome)) {
        Open link;
        link.device = found->device;
        link.service = found->service;
        std::optional<std::string> problem = open(link);
        if (stopping()) {
            // Shutting down: nothing is logged or announced at exit.
            undo(link);
            link.service->close();
            link.device->close();
            return;
        }
        close(link, problem);
    }
}

DeviceLink::FindOutcome DeviceLink::find() {
    auto listed = parts_.central.pairedDevices();
    if (!listed)
        return Problem{listed.error().describe(), listed.error().kind == ports::GattFailure::Kind::Unsupported};

    for (const ports::PairedDevice& entry : *listed) {
        if (!namesKestrov(entry.name)) continue;
        auto device = parts_.central.device(entry.id);
        if (!device) return Problem{device.error().describe()};
        auto connected = (*device)->connected();
        if (!connected) {
            (*device)->close();
            return Problem{connected.error().describe()};
        }
        if (!*connected) {
            (*device)->close();
            continue;
        }

        auto named = (*device)->name();
        std::string name = named ? *named : entry.name;
        TimePoint started = parts_.clock.now();
        auto services = (*device)->discoverServices();
        Duration took = parts_.clock.now() - started;
        if (took > kSlow)
            log::info(log::target::bleLink, "service discovery on " + name + " took " + seconds(took) + " s");
        if (!services) {
            (*device)->close();
            if (services.error().kind == ports::GattFailure::Kind::Status)
                return Problem{"service discovery on " + name + ": " + services.error().describe()};
            return Problem{services.error().describe()};
        }
        for (const auto& service : *services)
            if (service && sameUuid(service->uuid(), uuid::service)) return Found{*device, service};
        return NoService{name, *device};
    }
    return NothingFound{};
}

}  // namespace kc::ble::link
