#pragma once
// The Kestrov's GATT side as the Windows Runtime hands it out.
#include <winrt/Windows.Devices.Bluetooth.GenericAttributeProfile.h>

#include <memory>

#include "ports/gatt_central.h"

namespace kc::standin {

namespace gatt = winrt::Windows::Devices::Bluetooth::GenericAttributeProfile;

// LeDevice passes an empty list with a status other than Success, so callers must check the status
// first.
gatt::GattDeviceServicesResult servicesResult(gatt::GattCommunicationStatus status,
                                              std::vector<gatt::GattDeviceService> services);
gatt::GattDeviceService serviceOf(std::shared_ptr<ports::GattService> service, std::uint16_t handle,
                                  winrt::hstring deviceId);
gatt::GattCommunicationStatus statusOf(const ports::GattFailure& failure);
winrt::guid guidOf(const std::string& uuid);
std::string uuidOf(const winrt::guid& id);

}  // namespace kc::standin
