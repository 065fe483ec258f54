/*
 * Lists paired devices, opens one by its id and reports radio changes, turning the seam's answers
 * into port results. Each operation is waited for separately, so a listing can take up to two call
 * limits: one for the radio and one for the search. The radio query also comes first because
 * Windows can report radio changes only once it has found the radio.
 */
#include "platform/windows/ble/windows_central.h"

#include "platform/windows/ble/le_objects.h"

namespace kc::platform::windows_desktop::ble {

WindowsCentral::WindowsCentral(std::shared_ptr<LeSystem> system, Clock& clock, CentralOptions options)
    : system_(std::move(system)), clock_(clock), options_(options) {}

ports::GattResult<std::vector<ports::PairedDevice>> WindowsCentral::pairedDevices() {
    LeCalls calls{&clock_, options_.callLimit};
    // A radio Windows can't tell of leaves the answer to the device search.
    auto radio = calls.wait(system_->bluetoothRadio());
    // Only Off ends the search here; an Absent radio goes on to the listing, as a failed query
    // does.
    if (radio && *radio == RadioState::Off)
        return ports::GattFailure::of(ports::GattFailure::Kind::BluetoothOff, "Bluetooth is turned off");
    auto listed = calls.wait(system_->pairedDevices());
    if (!listed) return listed.error();
    std::vector<ports::PairedDevice> devices;
    for (LeEntry& entry : *listed) devices.push_back({std::move(entry.name), std::move(entry.id)});
    return devices;
}

ports::GattResult<std::shared_ptr<ports::GattDevice>> WindowsCentral::device(const std::string& id) {
    LeCalls calls{&clock_, options_.callLimit};
    auto device = calls.wait(system_->device(id));
    if (!device) return device.error();
    // The operation can succeed and still carry a null device, which is reported as not found.
    if (!*device) return gattFailureOf(PlatformError::notFound());
    return portDevice(std::move(*device), calls);
}

ports::HandlerToken WindowsCentral::addAvailabilityHandler(std::function<void()> handler) {
    auto slot = std::make_shared<HandlerSlot<>>(std::move(handler));
    Answer<EventToken> token = system_->onRadioChanged([slot] { slot->call(); });
    // Without a word from Windows the search still finds the change on its next pass.
    if (!token) return 0;
    // Registered tokens start at 1, so the 0 returned above matches no entry and removing it does
    // nothing.
    return radioHandlers_.add(*token, slot);
}

void WindowsCentral::removeAvailabilityHandler(ports::HandlerToken token) {
    if (auto windowsToken = radioHandlers_.remove(token)) system_->removeRadioChanged(*windowsToken);
}

}  // namespace kc::platform::windows_desktop::ble
