// The tray icon under wine, whose explorer keeps a notification area.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/overlay/test_ui_thread.h"
#include "platform/windows/shell/tray_builtin_icon.h"
#include "platform/windows/shell/win32_tray_icon.h"
#include "tray/tray_menu.h"

// after windows.h
#include <shellapi.h>

namespace kc::platform::windows_desktop {
namespace {

using ::testing::ElementsAre;
using testing::eventually;
using testing::TestUiThread;

// Whether the notification area holds the icon of `window`.
bool iconPresent(HWND window) {
    // No flags are set, so the modify call changes nothing. It succeeds only if an icon with this
    // window and id exists, which makes it a query.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kTrayIconId;
    return Shell_NotifyIconW(NIM_MODIFY, &data);
}

HWND visibleMenu() {
    // "#32768" is the class name Windows gives its popup menus.
    HWND menu = FindWindowW(L"#32768", nullptr);
    return menu && IsWindowVisible(menu) ? menu : nullptr;
}

// The icon lives on the UI thread of ui, while the test body runs on its own thread. Tests reach
// the icon through ui.run or by messages to its window, and what its handlers did comes back as
// strings in handled.
class Win32TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The icon is built on the UI thread because a window's messages go to the thread that
        // created it. This is also why tray is an optional: the fixture's constructor would run on
        // the test's thread.
        Status shown = ui.run([this] {
            tray.emplace(GetModuleHandleW(nullptr));
            return tray->show(tray::trayDefinition(),
                              {
                                  .onMenuItem = [this](std::string_view id) { record(std::string(id)); },
                                  .onActivate = [this] { record("activate"); },
                              });
        });
        ASSERT_TRUE(shown) << shown.error().message;
    }
    void TearDown() override {
        // A window can be destroyed only by the thread that created it, so the icon goes here and
        // not with the fixture's members.
        ui.run([this] { tray.reset(); });
    }

    // Runs on the UI thread while the test reads through events(), hence the lock.
    void record(std::string event) {
        std::lock_guard lock(mutex);
        handled.push_back(std::move(event));
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex);
        return handled;
    }
    // An event from the notification area, as the shell sends it for the
    // version it agreed to.
    void iconEvent(UINT mouseMessage, POINT at = {400, 300}) {
        // The two layouts differ. With version 4, wParam holds the position and lParam the event
        // in its low word and the icon id in its high word; before that, wParam is the id and
        // lParam the event alone.
        const bool version4 = ui.run([this] { return tray->usesVersion4(); });
        PostMessageW(tray->window(), kTrayCallbackMessage, version4 ? MAKEWPARAM(at.x, at.y) : kTrayIconId,
                     version4 ? MAKELPARAM(mouseMessage, kTrayIconId) : mouseMessage);
        // The tests rely on this empty task running after the message posted above, so that its
        // effect is recorded on return.
        ui.run([] {});
    }
    // TRUE makes the number a position counted from 0, separators included, and not a command id.
    UINT stateOf(UINT position) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STATE;
        GetMenuItemInfoW(tray->menu(), position, TRUE, &info);
        return info.fState;
    }

    TestUiThread ui;
    std::optional<Win32TrayIcon> tray;
    std::mutex mutex;
    std::vector<std::string> handled;
};

TEST_F(Win32TrayIconTest, AddsTheIconWithTheMenuTopToBottom) {
    EXPECT_TRUE(iconPresent(tray->window()));
    EXPECT_FALSE(IsWindowVisible(tray->window()));

    struct Expected {
        bool separator;
        const wchar_t* text;
    };
    const Expected expected[] = {
        {false, L"Open Kestrov Companion"}, {true, L""}, {false, L"Key clicks"}, {true, L""}, {false, L"Quit"},
    };
    HMENU menu = tray->menu();
    ASSERT_EQ(GetMenuItemCount(menu), 5);
    for (UINT i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        wchar_t text[64]{};
        // Made anew for each item, because GetMenuItemInfoW overwrites cch with the length of the
        // text and the next item would find too small a buffer.
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_ID;
        info.dwTypeData = text;
        info.cch = 64;
        ASSERT_TRUE(GetMenuItemInfoW(menu, i, TRUE, &info));
        EXPECT_EQ((info.fType & MFT_SEPARATOR) != 0, expected[i].separator);
        EXPECT_STREQ(text, expected[i].text);
        // At the start no item is greyed out or ticked.
        EXPECT_EQ(info.fState & (MFS_DISABLED | MFS_CHECKED), 0u);
        // Ids follow the position, and separators use one up as well: "Key clicks" is at
        // kTrayFirstCommand + 2 and "Quit" at + 4.
        EXPECT_EQ(info.wID, kTrayFirstCommand + i);
    }
}

TEST_F(Win32TrayIconTest, TicksKeyClicksWithoutRunningTheHandler) {
    // Position 2, after "Open Kestrov Companion" at 0 and the separator at 1.
    const UINT keyClicks = 2;
    ui.run([this] { tray->setChecked("keyclicks", true); });
    EXPECT_TRUE(stateOf(keyClicks) & MFS_CHECKED);
    ui.run([this] { tray->setChecked("keyclicks", false); });
    EXPECT_FALSE(stateOf(keyClicks) & MFS_CHECKED);
    // Only check items take a tick.
    ui.run([this] {
        tray->setChecked("open", true);
        tray->setChecked("nothing", true);
    });
    for (UINT i = 0; i < 5; ++i) EXPECT_FALSE(stateOf(i) & MFS_CHECKED) << i;
    // Gives the UI thread a turn, so a command wrongly posted by ticking would be recorded before
    // the check.
    ui.run([] {});
    EXPECT_TRUE(events().empty());
}

TEST_F(Win32TrayIconTest, ChosenItemsRunTheMenuHandlerWithTheirIds) {
    // Three of the six must do nothing: + 1 is a separator, + 5 lies just past the last item, and
    // - 1 just before the first.
    for (UINT command : {kTrayFirstCommand, kTrayFirstCommand + 1, kTrayFirstCommand + 2, kTrayFirstCommand + 4,
                         kTrayFirstCommand + 5, kTrayFirstCommand - 1})
        PostMessageW(tray->window(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
    ui.run([] {});
    EXPECT_THAT(events(), ElementsAre("open", "keyclicks", "quit"));
}

TEST_F(Win32TrayIconTest, OnlyALeftClickOnTheIconActivates) {
    // Presses, double clicks and hovering do nothing by themselves.
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_MBUTTONUP, WM_MOUSEMOVE, WM_RBUTTONDOWN})
        iconEvent(message);
    EXPECT_TRUE(events().empty());

    const bool version4 = ui.run([this] { return tray->usesVersion4(); });
    // With version 4 the shell reports the choice as NIN_SELECT; older behaviour passes on the
    // plain button release.
    iconEvent(version4 ? NIN_SELECT : WM_LBUTTONUP);
    EXPECT_THAT(events(), ElementsAre("activate"));
    // The menu belongs to the right click alone.
    EXPECT_EQ(visibleMenu(), nullptr);
    if (version4) {
        // Choosing the icon with the keyboard counts as a click.
        iconEvent(NIN_KEYSELECT);
        EXPECT_THAT(events(), ElementsAre("activate", "activate"));
    }
}

TEST_F(Win32TrayIconTest, ABalloonShowsAndChoosingItActivates) {
    EXPECT_TRUE(ui.run([this] { return tray->showBalloon("Kestrov's battery is low", "14 % left. Charge it soon."); }));
    EXPECT_TRUE(iconPresent(tray->window()));
    // The click is posted by the test, so nothing depends on the balloon really being on screen.
    iconEvent(NIN_BALLOONUSERCLICK);
    EXPECT_THAT(events(), ElementsAre("activate"));
    // Once the icon is gone, a balloon has nowhere to show.
    ui.run([this] { tray->remove(); });
    EXPECT_FALSE(ui.run([this] { return tray->showBalloon("title", "body"); }));
}

TEST_F(Win32TrayIconTest, RightClickOpensTheMenuAndItsChoiceRunsTheHandler) {
    const bool version4 = ui.run([this] { return tray->usesVersion4(); });
    // Version 4 reports a right click as WM_CONTEXTMENU. The messages below are posted without
    // iconEvent, whose ui.run would make the test wait on a UI thread that may be inside the
    // menu's own loop.
    const UINT rightClick = version4 ? WM_CONTEXTMENU : WM_RBUTTONUP;

    // Dismissed: nothing runs.
    PostMessageW(tray->window(), kTrayCallbackMessage, version4 ? MAKEWPARAM(400, 300) : kTrayIconId,
                 version4 ? MAKELPARAM(rightClick, kTrayIconId) : rightClick);
    HWND menu = nullptr;
    // The menu opens on the other thread, so the test has to wait for it. The condition also
    // stores its window for the key presses that follow.
    ASSERT_TRUE(eventually([&] { return (menu = visibleMenu()) != nullptr; }));
    // Posted straight to the menu's window, so the key arrives whichever window has the keyboard
    // focus.
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(eventually([&] { return visibleMenu() == nullptr; }));
    // The menu vanishes before its result is dealt with, so the UI thread gets a turn before the
    // list is checked.
    ui.run([] {});
    EXPECT_TRUE(events().empty());

    // Opened again at once and "Quit", the last item, chosen by keyboard.
    PostMessageW(tray->window(), kTrayCallbackMessage, version4 ? MAKEWPARAM(400, 300) : kTrayIconId,
                 version4 ? MAKELPARAM(rightClick, kTrayIconId) : rightClick);
    ASSERT_TRUE(eventually([&] { return (menu = visibleMenu()) != nullptr; }));
    // With nothing selected yet, Up goes round to the last item.
    PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(eventually([&] { return !events().empty(); }));
    EXPECT_THAT(events(), ElementsAre("quit"));
}

TEST_F(Win32TrayIconTest, ComesBackWhenTheTaskbarIsCreatedAgain) {
    // Explorer restarted: its new notification area holds none of the old icons.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray->window();
    data.uID = kTrayIconId;
    // Deleted behind the tray's back, so the object still takes its icon to be shown, as after a
    // real restart.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(iconPresent(tray->window()));

    // Registering the same text gives the same message number, so this is the one the tray listens
    // for. It is sent and not posted, so the icon must be back when the call returns.
    SendMessageW(tray->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(iconPresent(tray->window()));
}

TEST_F(Win32TrayIconTest, RemovedAtQuitForGood) {
    ui.run([this] { tray->remove(); });
    EXPECT_FALSE(iconPresent(tray->window()));
    // The message that brings a lost icon back must not bring back one that was removed on
    // purpose.
    SendMessageW(tray->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_FALSE(iconPresent(tray->window()));
}

TEST(TrayBuiltinIcon, IsAnOpaqueDiscOnATransparentSquare) {
    HICON icon = makeBuiltinTrayIcon(16);
    ASSERT_NE(icon, nullptr);
    // GetIconInfo makes copies of both bitmaps, which are deleted below apart from the icon
    // itself.
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 16);
    EXPECT_EQ(bitmap.bmHeight, 16);

    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = 16;
    // A negative height asks for rows from the top down, so the pixel at row y and column x is
    // pixels[y * 16 + x].
    format.bmiHeader.biHeight = -16;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(std::size_t{16} * 16);
    HDC screen = GetDC(nullptr);
    ASSERT_EQ(GetDIBits(screen, info.hbmColor, 0, 16, pixels.data(), &format, DIB_RGB_COLORS), 16);
    ReleaseDC(nullptr, screen);
    // Row 8, column 8, close to the centre. Each value is alpha, red, green and blue from the top
    // byte down, so 0xff at the front means fully opaque.
    EXPECT_EQ(pixels[8 * 16 + 8], 0xff20aaf3u);
    // The corner lies outside the disc: shifting by 24 leaves its alpha, which must be 0.
    EXPECT_EQ(pixels[0] >> 24, 0u);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

}  // namespace
}  // namespace kc::platform::windows_desktop
