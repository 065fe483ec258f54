// The label window holding its page: the page gets the window to fill, a
// window whose page can't come is no window at all, and where the page
// draws nothing the desktop shows through: the window is composed with the
// page's alpha (no colour key, which would fringe the labels' edges).
#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/overlay/test_ui_thread.h"
#include "platform/windows/overlay/win32_overlay_window.h"

namespace kc::platform::windows_desktop {
namespace {

using testing::TestUiThread;

TEST(OverlayPage, APageThatCantComeLeavesNoWindowAndSaysWhy) {
    TestUiThread ui;
    HWND offered = nullptr;
    std::optional<Win32OverlayWindow> overlay;
    ui.run([&] {
        overlay.emplace(GetModuleHandleW(nullptr), [&](HWND window) -> Status {
            offered = window;
            return failure("no WebView2 Runtime was found: File not found (0x80070002)");
        });
    });
    ports::OverlaySetup setup = overlay->create();
    EXPECT_EQ(setup.windowError, "no WebView2 Runtime was found: File not found (0x80070002)");
    EXPECT_EQ(overlay->window(), nullptr);
    ASSERT_NE(offered, nullptr);
    EXPECT_FALSE(ui.run([&] { return IsWindow(offered) != FALSE; })) << "the window without its page is gone";
    EXPECT_FALSE(overlay->read());
    ui.run([&] { overlay.reset(); });
}

TEST(OverlayPage, ThePageFillsTheClickThroughWindowWhoseEmptyPartsAreSeeThrough) {
    TestUiThread ui;
    HWND offered = nullptr;
    std::optional<Win32OverlayWindow> overlay;
    ui.run([&] {
        overlay.emplace(GetModuleHandleW(nullptr), [&](HWND window) {
            offered = window;
            return success();
        });
    });
    ports::OverlaySetup setup = overlay->create();
    EXPECT_FALSE(setup.windowError);
    EXPECT_FALSE(setup.clickThroughError);
    EXPECT_EQ(overlay->window(), offered);
    auto layered = [&] {
        return ui.run([&] {
            BYTE alpha = 0;
            DWORD flags = 0;
            GetLayeredWindowAttributes(offered, nullptr, &alpha, &flags);
            return std::tuple{alpha, flags};
        });
    };
    auto [alpha, flags] = layered();
    EXPECT_EQ(alpha, 0) << "nothing shows before a label";
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
    EXPECT_EQ(GetWindowLongPtrW(offered, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE),
              WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE);

    overlay->showingLabels(true);
    auto [shownAlpha, shownFlags] = layered();
    EXPECT_EQ(shownAlpha, 0xff) << "the page's own labels carry their translucency";
    EXPECT_EQ(shownFlags, static_cast<DWORD>(LWA_ALPHA)) << "no colour key";
    // Where the page draws nothing: black without alpha, which the composed window leaves out.
    EXPECT_EQ(reinterpret_cast<HBRUSH>(GetClassLongPtrW(offered, GCLP_HBRBACKGROUND)), GetStockObject(BLACK_BRUSH));
    overlay->showingLabels(false);
    EXPECT_EQ(std::get<0>(layered()), 0);
    ui.run([&] { overlay.reset(); });
}

// The page is told when the window goes from nothing to labels and back, on
// the UI thread, once per change: a stream of labels changes nothing.
TEST(OverlayPage, ThePageIsToldOnTheUiThreadWhenLabelsComeAndGo) {
    TestUiThread ui;
    std::vector<bool> told;
    bool offThread = false;
    DWORD uiThread = ui.run([] { return GetCurrentThreadId(); });
    std::optional<Win32OverlayWindow> overlay;
    ui.run([&] {
        overlay.emplace(
            GetModuleHandleW(nullptr), [](HWND) { return success(); },
            [&](bool any) {
                offThread = offThread || GetCurrentThreadId() != uiThread;
                told.push_back(any);
            });
    });
    ASSERT_FALSE(overlay->create().windowError);
    for (bool any : {false, true, true, true, false, false, true}) overlay->showingLabels(any);
    (void)overlay->read();  // runs on the UI thread after every call before it
    EXPECT_EQ(ui.run([&] { return told; }), (std::vector<bool>{true, false, true}));
    EXPECT_FALSE(offThread);
    ui.run([&] { overlay.reset(); });
}

}  // namespace
}  // namespace kc::platform::windows_desktop
