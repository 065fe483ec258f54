/*
 * Gathers the pointer position, the work area and DPI of the monitor nearest to it, and the
 * window's rectangle into one reading. A failed step gives up the whole reading, except for the
 * DPI, which has fallbacks.
 */
#include "platform/windows/overlay/screen_reading.h"

// after windows.h
#include <shellscalingapi.h>

namespace kc::platform::windows_desktop {

namespace {

// Windows gives edges, while the port takes a corner and a size: left 100 and right 500 become 100
// and a width of 400.
ports::Rect toRect(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

}  // namespace

int effectiveDpi(HMONITOR monitor) {
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (monitor && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) && dpiX > 0)
        return static_cast<int>(dpiX);
    UINT system = GetDpiForSystem();
    return system > 0 ? static_cast<int>(system) : USER_DEFAULT_SCREEN_DPI;
}

std::optional<ports::ScreenReading> readScreen(HWND window) {
    POINT pointer{};
    if (!GetCursorPos(&pointer)) return std::nullopt;
    HMONITOR monitor = MonitorFromPoint(pointer, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    RECT windowRect{};
    if (!window || !GetWindowRect(window, &windowRect)) return std::nullopt;

    ports::ScreenReading reading;
    reading.pointer = {pointer.x, pointer.y};
    reading.workArea = toRect(info.rcWork);
    reading.dpi = effectiveDpi(monitor);
    reading.window = toRect(windowRect);
    return reading;
}

}  // namespace kc::platform::windows_desktop
