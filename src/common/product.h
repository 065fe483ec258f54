#pragma once
// Values fixed at build time.
#include <string_view>

#include "common/version.h"

namespace kc {

inline constexpr std::string_view kProductName = "Kestrov Companion";
// Names the per-user folders and the single-instance lock.
inline constexpr std::string_view kAppId = "com.kestrov.Companion";
inline constexpr std::string_view kAutostartArg = "--autostart";
// The simulated Kestrov instead of Bluetooth.
inline constexpr std::string_view kSimulateArg = "--simulate";

}  // namespace kc
