#pragma once
// Tells the user once when the connected Kestrov's battery falls to 15 % and
// once more at 5 %; a level speaks again only after a charge above 20 %.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "device/device_state.h"
#include "ports/notifications.h"

namespace kc::services {

inline constexpr std::int32_t kLowBattery = 15;
inline constexpr std::int32_t kNearlyEmptyBattery = 5;
inline constexpr std::int32_t kBatteryRearm = 20;

// What to say, if anything, for one battery reading; updates which levels
// have spoken. Pure, so the thresholds can be read in one place.
struct BatteryLevels {
    bool lowSaid = false;
    bool nearlyEmptySaid = false;
};
std::optional<ports::DesktopNotice> batteryNotice(BatteryLevels& levels, const device::DeviceState& state);

class LowBatteryNotice : public device::DeviceStateListener {
public:
    explicit LowBatteryNotice(ports::Notifications& notifications) : notifications_(notifications) {}

    void setEnabled(bool enabled) { enabled_ = enabled; }
    void deviceStateChanged(const device::DeviceState& state) override;

private:
    ports::Notifications& notifications_;
    std::atomic<bool> enabled_{true};
    std::mutex mutex_;
    BatteryLevels levels_;  // guarded by mutex_
};

}  // namespace kc::services
