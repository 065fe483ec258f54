#pragma once
// D-Bus and BlueZ errors as the GATT port's failures, keeping the system's
// own message and error name so the link's log lines say what happened.
#include <gio/gio.h>

#include "ports/gatt_central.h"

namespace kc::platform::linux_desktop::bluez {

// "Operation failed with ATT error: 0x0e (org.bluez.Error.Failed)". A missing
// org.bluez on the bus is ServiceStopped: bluetoothd isn't running.
ports::GattFailure failureFrom(const GError* error);

}  // namespace kc::platform::linux_desktop::bluez
