/*
 * Declares the factories that wrap seam objects as port objects, and the bounded wait they share;
 * callers see only the port's interfaces.
 */
#pragma once
// The port's device, service and characteristic over the seam's objects.
#include <memory>

#include "common/clock.h"
#include "platform/windows/ble/awaited.h"
#include "platform/windows/ble/gatt_failure_of.h"
#include "platform/windows/ble/le_seam.h"
#include "ports/gatt_central.h"

namespace kc::platform::windows_desktop::ble {

// How the objects wait for Windows.
struct LeCalls {
    // Not owned; it must be set before the first wait, which dereferences it unchecked.
    Clock* clock = nullptr;
    Duration limit{};

    // Blocks the calling thread until the answer is in or the limit has passed; a timeout cancels
    // the operation and comes back as an ordinary failure.
    template <class T>
    ports::GattResult<T> wait(const Operation<T>& operation) const {
        return gattResultOf(awaited(operation, *clock, limit));
    }
};

std::shared_ptr<ports::GattDevice> portDevice(std::shared_ptr<LeDevice> device, LeCalls calls);
std::shared_ptr<ports::GattService> portService(std::shared_ptr<LeService> service, std::weak_ptr<LeDevice> device,
                                                LeCalls calls);
std::shared_ptr<ports::GattCharacteristic> portCharacteristic(std::shared_ptr<LeCharacteristic> characteristic,
                                                              LeCalls calls);

}  // namespace kc::platform::windows_desktop::ble
