#pragma once
// The device records and Companion service helpers the link's sources use
// by their short names; for those sources only, not for includers of the link.
#include "device/companion_service.h"
#include "device/device_state.h"
#include "firmware/update_link.h"

namespace kc::ble::link {

using device::Characteristic;
using device::ConnectionState;
using device::DeviceEvent;
using device::DeviceState;
using device::displayUuid;
using device::enableNotifications;
using device::getCharacteristic;
using device::Info;
using device::kProtocol;
using device::read;
using device::sameUuid;
using device::text;
using device::write;
using firmware::UpdateTargetSummary;
namespace uuid = device::uuid;

}  // namespace kc::ble::link
