#pragma once
// Where the pointer is and what the screen around it looks like, in
// physical pixels (the process must be per-monitor DPI aware for that).
#include <windows.h>

#include <optional>

#include "ports/screen.h"

namespace kc::platform::windows_desktop {

// The monitor's effective DPI, or the system's where the monitor can't tell.
int effectiveDpi(HMONITOR monitor);

// Empty when any of the readings fails. Any thread.
std::optional<ports::ScreenReading> readScreen(HWND window);

}  // namespace kc::platform::windows_desktop
