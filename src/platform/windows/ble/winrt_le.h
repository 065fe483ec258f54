#pragma once
// The seam over C++/WinRT: the only place that includes its headers. Its
// exceptions end here and leave as PlatformError values.
#include <memory>

#include "platform/windows/ble/le_seam.h"

namespace kc::platform::windows_desktop::ble {

std::shared_ptr<LeSystem> winrtLeSystem();

}  // namespace kc::platform::windows_desktop::ble
