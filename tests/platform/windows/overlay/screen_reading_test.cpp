/*
 * Checks the reading of pointer, work area, window and DPI against what Windows itself reports.
 * The tests use a real pointer position and a real window, and also a null and a destroyed window,
 * for which no reading may come back.
 */
#include "platform/windows/overlay/screen_reading.h"

#include <gtest/gtest.h>

#include "platform/windows/overlay/test_ui_thread.h"

namespace kc::platform::windows_desktop {
namespace {

TEST(EffectiveDpi, IsTheSystemsWhereTheMonitorCantTell) {
    EXPECT_EQ(effectiveDpi(nullptr), static_cast<int>(GetDpiForSystem()));
    // 96 DPI is Windows' 100% scale, so a real monitor reports at least that.
    EXPECT_GE(effectiveDpi(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY)), 96);
}

TEST(ReadScreen, FailsWithoutAWindow) {
    EXPECT_FALSE(readScreen(nullptr).has_value());
    // Gone by the time the reading is taken.
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(window);
    EXPECT_FALSE(readScreen(window).has_value());
}

TEST(ReadScreen, ReadsThePointerTheWorkAreaUnderItAndTheWindow) {
    // A popup without a frame, so the window rectangle is exactly the one given here. It is never
    // shown; the reading must work all the same.
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 40, 50, 340, 96, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(SetCursorPos(123, 45));
    // The expected work area is looked up at this point, so the pointer must have arrived before
    // the reading is taken.
    ASSERT_TRUE(testing::eventually([] {
        POINT at{};
        return GetCursorPos(&at) && at.x == 123 && at.y == 45;
    }));
    MONITORINFO monitor{};
    // GetMonitorInfoW fails unless the size is filled in first.
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint({123, 45}, MONITOR_DEFAULTTONEAREST), &monitor);

    std::optional<ports::ScreenReading> reading = readScreen(window);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->pointer, (ports::Point{123, 45}));
    const RECT& work = monitor.rcWork;
    // Windows gives edges and the reading holds a size: edges 100 and 900 make a width of 800.
    EXPECT_EQ(reading->workArea, (ports::Rect{work.left, work.top, work.right - work.left, work.bottom - work.top}));
    EXPECT_EQ(reading->window, (ports::Rect{40, 50, 340, 96}));
    EXPECT_EQ(reading->dpi, effectiveDpi(MonitorFromPoint({123, 45}, MONITOR_DEFAULTTONEAREST)));
    DestroyWindow(window);
}

}  // namespace
}  // namespace kc::platform::windows_desktop
