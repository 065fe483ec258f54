#include "platform/windows/ble/windows_central.h"

#include "platform/windows/ble/le_objects.h"

namespace kc::platform::windows_desktop::ble {

WindowsCentral::WindowsCentral(std::shared_ptr<LeSystem> system, Clock& clock, CentralOptions options)
    : system_(std::move(system)), clock_(clock), options_(options) {}

ports::GattResult<std::vector<ports::PairedDevice>> WindowsCentral::pairedDevices() {
    auto listed = LeCalls{&clock_, options_.callLimit}.wait(system_->pairedDevices());
    if (!listed) return listed.error();
    std::vector<ports::PairedDevice> devices;
    for (LeEntry& entry : *listed) devices.push_back({std::move(entry.name), std::move(entry.id)});
    return devices;
}

ports::GattResult<std::shared_ptr<ports::GattDevice>> WindowsCentral::device(const std::string& id) {
    LeCalls calls{&clock_, options_.callLimit};
    auto device = calls.wait(system_->device(id));
    if (!device) return device.error();
    if (!*device) return gattFailureOf(PlatformError::notFound());
    return portDevice(std::move(*device), calls);
}

}  // namespace kc::platform::windows_desktop::ble
