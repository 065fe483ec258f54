#pragma once
#include "ble/kestrov.h"
#include "commands/dispatcher.h"

namespace kc::ble {

// "kestrov_state", "kestrov_settings" and "kestrov_set_setting".
void addDeviceCommands(commands::Dispatcher& dispatcher, Kestrov& kestrov);

}  // namespace kc::ble
