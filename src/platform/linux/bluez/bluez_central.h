#pragma once
// The GATT central over BlueZ's D-Bus API (org.bluez on the system bus).
// Devices are BlueZ's Device1 objects, named by their object path. A paired
// device that is not connected is asked to connect in the background, so a
// later search finds it connected; the link never pairs on its own.
#include <memory>

#include "common/clock.h"
#include "common/system_words.h"
#include "platform/linux/bluez/bluez_bus.h"
#include "ports/gatt_central.h"

namespace kc::platform::linux_desktop::bluez {

struct CentralOptions {
    BusOptions bus;
    // How long opening a connected device waits for BlueZ to resolve its services.
    Duration servicesTimeout = std::chrono::seconds(30);
    // BlueZ has no status numbers of its own; the link's few are written after this.
    std::string statusWord = linuxWords().gattStatus;
};

class BluezCentral final : public ports::GattCentral {
public:
    BluezCentral(Clock& clock, CentralOptions options = {});
    ~BluezCentral() override;

    ports::GattResult<std::vector<ports::PairedDevice>> pairedDevices() override;
    ports::GattResult<std::shared_ptr<ports::GattDevice>> device(const std::string& id) override;
    ports::HandlerToken addAvailabilityHandler(std::function<void()> handler) override;
    void removeAvailabilityHandler(ports::HandlerToken token) override;

private:
    std::shared_ptr<BluezBus> bus_;
    CentralOptions options_;
};

}  // namespace kc::platform::linux_desktop::bluez
