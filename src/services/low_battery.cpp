/*
 * Decides whether a device state deserves a battery notice and shows it. deviceStateChanged runs
 * batteryNotice under the mutex, because the levels already spoken are shared between calls, and
 * logs and shows the result once the lock is released.
 */
#include "services/low_battery.h"

#include <string>

#include "log/log.h"

namespace kc::services {

namespace {

ports::DesktopNotice notice(std::int32_t battery, bool nearlyEmpty) {
    std::string left = std::to_string(battery) + " % left.";
    if (nearlyEmpty) return {"low-battery", "Kestrov's battery is nearly empty", left + " Charge it now."};
    return {"low-battery", "Kestrov's battery is low", left + " Charge it soon."};
}

}  // namespace

std::optional<ports::DesktopNotice> batteryNotice(BatteryLevels& levels, const device::DeviceState& state) {
    if (state.connection != device::ConnectionState::Connected || !state.status) return std::nullopt;
    const device::Status& status = *state.status;
    if (status.battery < 0) return std::nullopt;
    // Tested before charging, so a reading above 20 % rearms on the charger too. The gap above 15
    // % absorbs wavering: 15, 16, 15 gives one notice, 15, 21, 15 gives two.
    if (status.battery > kBatteryRearm) {
        levels = {};
        return std::nullopt;
    }
    // A Kestrov on its charger is being looked after already.
    if (status.charging) return std::nullopt;
    // Must come before the 15 % test, which a reading of 4 also meets.
    if (status.battery <= kNearlyEmptyBattery && !levels.nearlyEmptySaid) {
        // Both levels have spoken: reaching 15 % again on the way down says nothing new.
        levels = {true, true};
        return notice(status.battery, true);
    }
    if (status.battery <= kLowBattery && !levels.lowSaid) {
        levels.lowSaid = true;
        return notice(status.battery, false);
    }
    return std::nullopt;
}

void LowBatteryNotice::deviceStateChanged(const device::DeviceState& state) {
    if (!enabled_) return;
    std::optional<ports::DesktopNotice> said;
    {
        std::lock_guard lock(mutex_);
        said = batteryNotice(levels_, state);
    }
    if (!said) return;
    log::info(log::target::app, "low battery notice at " + std::to_string(state.status->battery) + " %");
    notifications_.show(*said);
}

}  // namespace kc::services
