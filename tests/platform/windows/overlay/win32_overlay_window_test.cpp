// The real label window under wine on a virtual X server: its styles, that
// it never takes the focus or a click, and where it goes beside the pointer.
#include "platform/windows/overlay/win32_overlay_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "feedback/feedback_loop.h"
#include "platform/windows/overlay/screen_reading.h"
#include "platform/windows/overlay/test_ui_thread.h"
#include "support/log_capture.h"
#include "support/recording_events.h"

namespace kc::platform::windows_desktop {
namespace {

using testing::eventually;
using testing::TestUiThread;

// A plain window under the labels that counts its clicks.
class WindowBelow {
public:
    // Has to run on the UI thread: a window's messages go to the thread that created it, and only
    // that thread can destroy it.
    explicit WindowBelow(RECT place) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = L"KestrovTestWindowBelow";
        RegisterClassExW(&windowClass);
        window = CreateWindowExW(0, windowClass.lpszClassName, L"below", WS_POPUP | WS_VISIBLE, place.left, place.top,
                                 place.right - place.left, place.bottom - place.top, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
        // The counter's address goes in after creation, so messages sent during CreateWindowExW
        // find a null pointer in the user data. That is why proc tests the pointer before it
        // counts.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&clicks));
        SetForegroundWindow(window);
    }
    ~WindowBelow() { DestroyWindow(window); }
    // The window keeps the address of this object's counter, and the destructor destroys the
    // window. A copy would destroy it a second time and have a counter that no click reaches.
    WindowBelow(const WindowBelow&) = delete;
    WindowBelow& operator=(const WindowBelow&) = delete;

    HWND window = nullptr;
    // Atomic because proc raises it on the UI thread while the test thread polls it.
    std::atomic<int> clicks{0};

private:
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_LBUTTONDOWN)
            if (auto* count = reinterpret_cast<std::atomic<int>*>(GetWindowLongPtrW(window, GWLP_USERDATA))) ++*count;
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

RECT rectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// This thread plays the feedback thread; the overlay lives on `ui`.
class Win32OverlayTest : public ::testing::Test {
protected:
    // The overlay is built on the UI thread, so its windows belong to that thread. The loop comes
    // second because it is given the overlay, and it stays on the test thread.
    void SetUp() override {
        ui.run([this] { overlay.emplace(GetModuleHandleW(nullptr)); });
        loop.emplace(state, *overlay, events);
    }
    // Reverse order of SetUp: the loop goes before the overlay it was given, and the overlay ends
    // on the thread that owns its windows.
    void TearDown() override {
        loop.reset();
        ui.run([this] { overlay.reset(); });
    }

    // Also pins down that creating the window logs exactly this one line. Feedback is then
    // switched on, without which the tests would have no labels to look at.
    void createOverlay() {
        kc::testing::LogCapture log;
        loop->createWindow();
        EXPECT_THAT(log.lines(),
                    ::testing::ElementsAre("[INFO][kestrov_companion_lib::feedback] on-screen feedback: window ready"));
        ASSERT_NE(overlay->window(), nullptr);
        state.apply(true, 3000);
    }
    // One pass of the feedback thread; the move it queues is done once the
    // UI thread answers the next call.
    feedback::FeedbackView pass() {
        // The view returned is the one this pass left in the state, so callers can compare the
        // flip flags and labels with where the window really went.
        loop->pass(false);
        ui.run([] {});
        return state.lastView();
    }
    POINT topLeft() {
        RECT r = rectOf(overlay->window());
        return {r.left, r.top};
    }
    // Reads the opacity of the whole window, 0 to 255. It stays 0 when the call fails.
    BYTE alpha() {
        BYTE value = 0;
        DWORD flags = 0;
        GetLayeredWindowAttributes(overlay->window(), nullptr, &value, &flags);
        return value;
    }
    MONITORINFO primary() {
        MONITORINFO info{};
        // GetMonitorInfoW refuses a structure whose size isn't filled in.
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
        return info;
    }

    // Members are built top to bottom and destroyed bottom to top, so the UI thread outlives the
    // overlay, and the clock exists before the state that takes it.
    TestUiThread ui;
    std::optional<Win32OverlayWindow> overlay;
    SteadyClock clock;
    kc::testing::RecordingEvents events;
    feedback::FeedbackState state{clock};
    std::optional<feedback::FeedbackLoop> loop;
};

TEST_F(Win32OverlayTest, IsAClickThroughTopmostToolWindowOwnedByAHiddenWindowOffScreen) {
    createOverlay();
    HWND window = overlay->window();
    const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    for (auto [bit, name] : {std::pair{WS_EX_LAYERED, "layered"},
                             {WS_EX_TRANSPARENT, "transparent"},
                             {WS_EX_TOPMOST, "topmost"},
                             {WS_EX_NOACTIVATE, "no-activate"},
                             {WS_EX_TOOLWINDOW, "tool window"}}) {
        EXPECT_TRUE(exStyle & bit) << name;
    }
    EXPECT_FALSE(exStyle & WS_EX_APPWINDOW);
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    // WS_CAPTION is itself two bits, so the test fails if even one bit of a frame, title bar or
    // system menu is set.
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU));
    EXPECT_TRUE(IsWindowVisible(window));

    wchar_t text[128]{};
    GetWindowTextW(window, text, 128);
    EXPECT_STREQ(text, L"Kestrov Companion feedback");

    HWND owner = GetWindow(window, GW_OWNER);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner, overlay->owner());
    EXPECT_FALSE(IsWindowVisible(owner));
    GetWindowTextW(owner, text, 128);
    EXPECT_STREQ(text, L"Kestrov Companion feedback owner");
    GetClassNameW(owner, text, 128);
    // Window class names ignore case and the system may report this one as "Static", hence the
    // comparison that ignores case.
    EXPECT_EQ(CompareStringOrdinal(text, -1, L"STATIC", -1, TRUE), CSTR_EQUAL);

    const int dpi = effectiveDpi(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    RECT r = rectOf(window);
    // Sizes are given for 96 dpi and scaled: at 120 dpi the window is 425 by 120 pixels.
    EXPECT_EQ(r.right - r.left, MulDiv(340, dpi, 96));
    EXPECT_EQ(r.bottom - r.top, MulDiv(96, dpi, 96));
    // The window is already visible at this point, so until the first pass it is parked far
    // outside the screen.
    EXPECT_EQ(r.left, -32000);
    EXPECT_EQ(r.top, -32000);
    // Nothing to show yet: there, but fully transparent.
    EXPECT_EQ(alpha(), 0);
}

// Windows' text size zooms the page inside (on top of the monitor's scale):
// the window grows with it, and never below its size at 100 %.
TEST_F(Win32OverlayTest, GrowsWithWindowsTextSize) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD before = 0, size = sizeof before;
    const bool had = RegQueryValueExW(key, L"TextScaleFactor", nullptr, nullptr, reinterpret_cast<BYTE*>(&before),
                                      &size) == ERROR_SUCCESS;
    const int dpi = effectiveDpi(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    struct Case {
        DWORD percent;
        int width, height;
    } cases[] = {{150, MulDiv(510, dpi, 96), MulDiv(144, dpi, 96)},
                 {225, MulDiv(765, dpi, 96), MulDiv(216, dpi, 96)},
                 {80, MulDiv(340, dpi, 96), MulDiv(96, dpi, 96)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        RegSetValueExW(key, L"TextScaleFactor", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.percent),
                       sizeof c.percent);
        loop.reset();
        ui.run([this] {
            overlay.reset();
            overlay.emplace(GetModuleHandleW(nullptr));
        });
        loop.emplace(state, *overlay, events);
        createOverlay();
        RECT r = rectOf(overlay->window());
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, c.height);
    }
    if (had)
        RegSetValueExW(key, L"TextScaleFactor", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before), sizeof before);
    else
        RegDeleteValueW(key, L"TextScaleFactor");
    RegCloseKey(key);
}

TEST_F(Win32OverlayTest, NeverTakesTheFocusOrAClick) {
    const MONITORINFO screen = primary();
    std::optional<WindowBelow> below;
    // Created on the same thread as the overlay, so the two compete for one active window and the
    // GetActiveWindow check below means something.
    ui.run([&] { below.emplace(screen.rcWork); });
    // The foreground must have settled before the overlay appears, otherwise a late change could
    // be mistaken for the overlay taking it.
    ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == below->window; }));

    createOverlay();
    state.show(feedback::FeedbackKind::KeyClick, "Left click");
    SetCursorPos(100, 100);
    pass();
    // 0xe0 is 224 of 255, about 88 percent opaque. Waiting for it makes sure the labels are really
    // showing when the focus is checked.
    ASSERT_TRUE(eventually([&] { return alpha() == 0xe0; }));
    EXPECT_EQ(GetForegroundWindow(), below->window);
    // GetActiveWindow answers for the calling thread only, so it has to be asked on the UI thread.
    EXPECT_EQ(ui.run([] { return GetActiveWindow(); }), below->window);

    HWND window = overlay->window();
    // Asks the window directly what it would do if a click did reach it. MA_NOACTIVATE declines
    // the activation without swallowing the click.
    EXPECT_EQ(SendMessageW(window, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(below->window),
                           MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_NOACTIVATE);
    // HTTRANSPARENT makes the system go on looking for a window of the same thread underneath.
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(150, 150)), HTTRANSPARENT);

    // A click right in the middle of the labels lands in the window below.
    const RECT r = rectOf(window);
    // At 96 dpi, with the pointer at 100,100 and room on the screen, the labels span 120 to 460
    // across and 124 to 220 down, so the click goes to 290,172.
    const POINT inside{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    EXPECT_EQ(WindowFromPoint(inside), below->window);
    // The two input events carry no position, so the pointer has to be in place before they are
    // sent.
    SetCursorPos(inside.x, inside.y);
    INPUT click[2]{};
    click[0].type = click[1].type = INPUT_MOUSE;
    click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(SendInput(2, click, sizeof(INPUT)), 2u);
    EXPECT_TRUE(eventually([&] { return below->clicks == 1; }));
    EXPECT_EQ(GetForegroundWindow(), below->window);

    // Destroyed here on the UI thread, as the optional would otherwise end on the test thread,
    // which can't destroy the window.
    ui.run([&] { below.reset(); });
}

TEST_F(Win32OverlayTest, BecomesTransparentWhenTheLastLabelGoesAndStaysShown) {
    createOverlay();
    SetCursorPos(100, 100);
    // A mode alone is enough for a label; no key click is shown in this test.
    state.setModes(true, false);
    pass();
    EXPECT_TRUE(eventually([&] { return alpha() == 0xe0; }));

    state.apply(false, 3000);
    feedback::FeedbackView view = pass();
    EXPECT_TRUE(view.labels.empty());
    EXPECT_TRUE(eventually([&] { return alpha() == 0; }));
    // Losing the last label changes the opacity and not the visibility: the window stays shown at
    // alpha 0.
    EXPECT_TRUE(IsWindowVisible(overlay->window()));
}

// Run on a small and a large virtual screen by scripts/test-windows.sh.
TEST_F(Win32OverlayTest, FollowsThePointerAndFlipsAtTheWorkAreasRightAndBottomEdges) {
    createOverlay();
    state.show(feedback::FeedbackKind::KeyClick, "Left click");
    const RECT work = primary().rcWork;
    const int dpi = effectiveDpi(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    const RECT size = rectOf(overlay->window());
    // The gap from the pointer scales with the dpi: 20 and 24 pixels at 96 dpi, 30 and 36 at 144.
    const int dx = dpi * 20 / 96, dy = dpi * 24 / 96;
    const int w = size.right - size.left, h = size.bottom - size.top;
    const int right = work.right - 10, bottom = work.bottom - 10;
    // Just inside: the window fits exactly against the right and bottom edges.
    const int fitsX = work.right - dx - w, fitsY = work.bottom - dy - h;
    struct Case {
        const char* name;
        POINT pointer;
        POINT expected;
        // Whether the window is expected on the left of the pointer or above it instead of right
        // and below.
        bool left, up;
    };
    // One pixel further than fitsX the window would end at 1025, so it flips: 665 - 20 - 340 puts
    // its left edge at 305. Each axis flips by itself, and the corner flips both.
    const Case cases[] = {
        {"top-left", {work.left, work.top}, {work.left + dx, work.top + dy}, false, false},
        {"middle", {300, 200}, {300 + dx, 200 + dy}, false, false},
        {"fits against both edges", {fitsX, fitsY}, {fitsX + dx, fitsY + dy}, false, false},
        {"one pixel past the right edge", {fitsX + 1, 200}, {fitsX + 1 - dx - w, 200 + dy}, true, false},
        {"right edge", {right, 200}, {right - dx - w, 200 + dy}, true, false},
        {"bottom edge", {300, bottom}, {300 + dx, bottom - dy - h}, false, true},
        {"bottom-right corner", {right, bottom}, {right - dx - w, bottom - dy - h}, true, true},
    };
    // The cases share one window and one state, so "bottom edge" coming after "right edge" also
    // checks that a flip to the left is undone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetCursorPos(c.pointer.x, c.pointer.y));
        // The pass depends on the pointer's position, so it must not start before the system
        // reports the new one.
        ASSERT_TRUE(eventually([&] {
            POINT at{};
            return GetCursorPos(&at) && at.x == c.pointer.x && at.y == c.pointer.y;
        }));
        feedback::FeedbackView view = pass();
        const POINT at = topLeft();
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
        EXPECT_EQ(view.left, c.left);
        EXPECT_EQ(view.up, c.up);
    }
}

}  // namespace
}  // namespace kc::platform::windows_desktop
