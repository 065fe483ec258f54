#pragma once
// What Windows said, in the words the link reports: a GATT status as
// "GattCommunicationStatus(n)", any other failure as the system's message
// followed by its HRESULT.
#include "platform/windows/ble/le_seam.h"
#include "ports/gatt_central.h"

namespace kc::platform::windows_desktop::ble {

ports::GattFailure gattFailureOf(const PlatformError& error);

template <class T>
ports::GattResult<T> gattResultOf(Answer<T> answer) {
    if (answer) return std::move(answer).value();
    return gattFailureOf(answer.error());
}

}  // namespace kc::platform::windows_desktop::ble
