#pragma once
// The GATT central on Windows, over the Windows Runtime's Bluetooth LE API
// (behind LeSystem). Calls block the calling thread until Windows answers, at
// most `callLimit`; handlers reach the link from Windows' threads one at a
// time and never after they were removed. Bluetooth switched off reads as
// such before any device is looked for.
#include <memory>

#include "common/clock.h"
#include "platform/windows/ble/handler_slot.h"
#include "platform/windows/ble/le_seam.h"
#include "platform/windows/ble/registrations.h"
#include "ports/gatt_central.h"

namespace kc::platform::windows_desktop::ble {

struct CentralOptions {
    Duration callLimit = std::chrono::seconds(30);
};

class WindowsCentral final : public ports::GattCentral {
public:
    WindowsCentral(std::shared_ptr<LeSystem> system, Clock& clock, CentralOptions options = {});

    ports::GattResult<std::vector<ports::PairedDevice>> pairedDevices() override;
    ports::GattResult<std::shared_ptr<ports::GattDevice>> device(const std::string& id) override;
    // Bluetooth switched on or off in Windows' settings.
    ports::HandlerToken addAvailabilityHandler(std::function<void()> handler) override;
    void removeAvailabilityHandler(ports::HandlerToken token) override;

private:
    std::shared_ptr<LeSystem> system_;
    Clock& clock_;
    CentralOptions options_;
    Registrations<HandlerSlot<>> radioHandlers_;
};

}  // namespace kc::platform::windows_desktop::ble
