#pragma once
// The firmware transfer's share of the connection: the link calls these at
// the points where the transfer reads the device, takes messages and runs
// its timers. Without one, the link treats every device as taking no
// firmware updates.
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "device/device_state.h"
#include "firmware/update_request.h"
#include "ports/gatt_central.h"

namespace kc::firmware {

struct UpdateTargetSummary {
    std::string slot;
    bool trial = false;  // the running firmware is not yet confirmed
};

class UpdateLink {
public:
    virtual ~UpdateLink() = default;

    // While opening, with notifications on: read and decode the device's
    // update status. A failure makes updates impossible on this link.
    virtual Result<UpdateTargetSummary> readTarget(ports::GattCharacteristic& update) = 0;
    // The device of the link being opened, for its MTU; before linkOpened.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): by value so that overrides can keep it
    virtual void useDevice(std::shared_ptr<ports::GattDevice> device) { (void)device; }
    // The link reached Connected. `update` is null when updates are not
    // possible on it; the check of an update begun before this link runs here.
    virtual void linkOpened(std::shared_ptr<ports::GattCharacteristic> update, const device::DeviceState& state,
                            const std::optional<UpdateTargetSummary>& target) = 0;

    // A transfer has data it may send now.
    virtual bool canSend() = 0;
    virtual void sendNext() = 0;
    // The loop should wait at most a second (a transfer runs or a
    // confirmation is awaited).
    virtual bool wantsShortWait() = 0;

    virtual void handleBytes(const ports::Bytes& bytes) = 0;
    virtual void handleRequest(const std::shared_ptr<const firmware::UpdateRequest>& request) = 0;
    // After every handled message and every wait that ran out.
    virtual void runTimers() = 0;
    // At every pass of the search, connected or not: an update that waits
    // for the device to come back must end even when it never does.
    virtual void runDeadlines() {}
    // The connection loop ended, or opening failed after the link was set up.
    virtual void linkEnded() = 0;
};

}  // namespace kc::firmware
