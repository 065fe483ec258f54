// The main window's title bar and the theme setting: a fixed theme stays,
// "system" follows Windows' app mode when it changes, and failures reach
// the caller or the log.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/error_codes.h"
#include "platform/windows/shell/win32_shell.h"
#include "support/log_capture.h"

namespace kc::platform::windows_desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fixture around a shell whose title bar painter is a lambda: painted keeps one entry for each
// call, and answer is what the call returns, so tests can count repaints and make them fail.
class MainWindowThemeTest : public ::testing::Test {
protected:
    // The process id in the path gives two test programs running at once a key each; TearDown
    // deletes it.
    const std::wstring key = L"Software\\KestrovCompanionTests\\Theme" + std::to_wstring(GetCurrentProcessId());
    std::vector<bool> painted;  // dark or not, each time the title bar was set
    HRESULT answer = S_OK;
    testing::LogCapture logs;
    // The lambda uses painted and answer through this, so both are declared above the shell:
    // members are destroyed in reverse order, and the shell goes before them.
    Win32Shell shell{{}, {key, [this](HWND, bool dark) {
                              painted.push_back(dark);
                              return answer;
                          }}};

    void SetUp() override { ASSERT_TRUE(shell.createMainWindow()); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }

    void setAppMode(bool light) {
        const DWORD value = light ? 1 : 0;
        ASSERT_EQ(
            RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"AppsUseLightTheme", REG_DWORD, &value, sizeof value),
            ERROR_SUCCESS);
    }
    // As Windows tells every top-level window.
    void settingChanged(const wchar_t* area) {
        // SendMessageW returns once the window procedure has handled the message, so painted and
        // logs can be checked straight after.
        SendMessageW(shell.mainWindow(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area));
    }
};

TEST_F(MainWindowThemeTest, SystemFollowsTheAppModeWhenItChangesAndAFixedThemeStays) {
    setAppMode(true);
    ASSERT_TRUE(shell.setMainWindowTheme(ports::WindowTheme::System));
    setAppMode(false);
    settingChanged(L"ImmersiveColorSet");
    settingChanged(L"intl");  // another area: nothing to do
    setAppMode(true);
    settingChanged(L"ImmersiveColorSet");
    // False from choosing System in light mode, true after the change to dark, false after the
    // change back; the intl message adds no entry.
    EXPECT_THAT(painted, ElementsAre(false, true, false));

    painted.clear();
    ASSERT_TRUE(shell.setMainWindowTheme(ports::WindowTheme::Dark));
    setAppMode(true);
    settingChanged(L"ImmersiveColorSet");
    // The single entry comes from choosing Dark; the message that follows, with light in the
    // registry, must not repaint.
    EXPECT_THAT(painted, ElementsAre(true));
    EXPECT_THAT(logs.lines(), IsEmpty());
}

TEST_F(MainWindowThemeTest, ATitleBarThatCantBeSetIsReportedWithTheSystemsWords) {
    answer = E_ACCESSDENIED;
    Status set = shell.setMainWindowTheme(ports::WindowTheme::Dark);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().message, hresultText(E_ACCESSDENIED));
    // System stays chosen although painting failed, so the message below tries again. That attempt
    // has no caller to answer, so its failure goes to the log.
    ASSERT_FALSE(shell.setMainWindowTheme(ports::WindowTheme::System));
    settingChanged(L"ImmersiveColorSet");
    // One line only: the two failures above were returned to the caller and must not be logged as
    // well.
    EXPECT_THAT(logs.lines(), ElementsAre("[WARN][kestrov_companion_lib::settings] can't set the theme: " +
                                          hresultText(E_ACCESSDENIED)));
}

TEST(DarkTitleBar, TheSystemsTitleBarTakesEitherTheme) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KestrovTitleBarTest";
    // The result needs no check: without the class CreateWindowW returns null, and if the class is
    // already registered in this process the window still opens.
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(L"KestrovTitleBarTest", L"title bar", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(setDarkTitleBar(window, true), S_OK);
    EXPECT_EQ(setDarkTitleBar(window, false), S_OK);
    DestroyWindow(window);
}

}  // namespace
}  // namespace kc::platform::windows_desktop
