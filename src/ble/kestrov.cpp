/*
 * Holds the latest device state and settings and announces real changes. The link thread writes
 * through modify() and modifySettings(), which change the value under its lock, compare it with
 * the old one, and announce a copy after unlocking; other threads read copies.
 */
#include "ble/kestrov.h"

#include "log/log.h"

namespace kc::ble {

using device::DeviceState;
using device::DeviceStateListener;

namespace {
ports::NoEvents noEvents;
}

Kestrov::Kestrov() : Kestrov(noEvents) {}

Kestrov::Kestrov(ports::EventSink& events) : events_(events), updateState_(events) {}

void Kestrov::addStateListener(DeviceStateListener& listener) {
    // Only the pointer is kept, so the listener must live as long as changes can be announced.
    std::lock_guard lock(stateMutex_);
    listeners_.push_back(&listener);
}

DeviceState Kestrov::state() const {
    std::lock_guard lock(stateMutex_);
    return state_;
}

void Kestrov::modify(const std::function<void(DeviceState&)>& change) {
    DeviceState now;
    std::vector<DeviceStateListener*> listeners;
    {
        std::lock_guard lock(stateMutex_);
        DeviceState before = state_;
        // Runs with the mutex held, so `change` must not call state(), modify() or
        // addStateListener(): the mutex isn't recursive.
        change(state_);
        if (state_ == before) return;
        now = state_;
        listeners = listeners_;
    }
    // The lock is free by now, so a listener may call state().
    for (DeviceStateListener* listener : listeners) listener->deviceStateChanged(now);
    events_.emitAll("kestrov:state", toJson(now));
}

void Kestrov::reset() {
    // Two separate changes, state first; each is announced only if it differs from the defaults.
    modify([](DeviceState& state) { state = DeviceState{}; });
    modifySettings([](DeviceSettings& settings) { settings = DeviceSettings{}; });
}

DeviceSettings Kestrov::settings() const {
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

void Kestrov::modifySettings(const std::function<void(DeviceSettings&)>& change) {
    DeviceSettings now;
    {
        std::lock_guard lock(settingsMutex_);
        DeviceSettings before = settings_;
        change(settings_);
        if (settings_ == before) return;
        now = settings_;
    }
    events_.emitAll("kestrov:settings", toJson(now));
}

std::string statusLine(const device::Status& status) {
    std::string line = "Kestrov status: battery " + std::to_string(status.battery) + "%";
    if (status.charging) line += " (charging)";
    line += ", " + status.state + ", pointer " + status.pointer + ", speech " + status.speech;
    if (status.scroll) line += ", scroll";
    if (status.drag) line += ", drag";
    return line;
}

void logStatus(const device::Status& status) { log::info(log::target::bleLink, statusLine(status)); }

}  // namespace kc::ble
