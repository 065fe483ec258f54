#pragma once
// Values fixed at build time.
#include <string_view>

namespace kc::app {

inline constexpr std::string_view kProductName = "Kestrov Companion";
inline constexpr std::string_view kVersion = "1.0.0";
// Major and minor only: the start-up line and the report show this form.
inline constexpr std::string_view kShortVersion = "1.0";
// Names the per-user folders and the single-instance lock.
inline constexpr std::string_view kAppId = "com.kestrov.Companion";
inline constexpr std::string_view kAutostartArg = "--autostart";
// The simulated Kestrov instead of Bluetooth.
inline constexpr std::string_view kSimulateArg = "--simulate";

}  // namespace kc::app
