// The small services of the Windows desktop: start with Windows, the opener,
// the theme, the file dialogs' filters and the UTF-16 texts.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/shell/file_dialogs.h"
#include "platform/windows/shell/run_key_autostart.h"
#include "platform/windows/shell/shell_opener.h"
#include "platform/windows/shell/system_theme.h"
#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {
namespace {

// A key of the test's own under HKEY_CURRENT_USER, gone afterwards.
class ScratchKey : public ::testing::Test {
protected:
    // The process id keeps test programs running at the same time out of each other's key. Tests
    // within one process share the name, so each has to clear it.
    const std::wstring key = L"Software\\KestrovCompanionTests\\" + std::to_wstring(GetCurrentProcessId());
    // Removes the key with its values. A test that never created it gets an error here, which
    // doesn't matter.
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }

    std::optional<std::wstring> value(const std::wstring& name) {
        wchar_t buffer[1024];
        // The size is in bytes, 2048 here, not in characters. RegGetValueW always ends the string
        // with a null, so the buffer can be read as it is. A missing value and one of another type
        // both come back as nullopt.
        DWORD size = sizeof buffer;
        if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(buffer);
    }
};

using RunKeyAutostartTest = ScratchKey;

TEST_F(RunKeyAutostartTest, EnableWritesTheQuotedProgramWithTheArgumentAndDisableRemovesIt) {
    RunKeyAutostart autostart("com.kestrov.Companion", L"C:\\Users\\Zoë Ångström\\Kestrov\\kestrov-companion.exe", key);
    // The result has two layers: first whether the setting could be read, then the answer. A key
    // that doesn't exist yet reads as off, not as an error.
    ASSERT_TRUE(autostart.isEnabled());
    EXPECT_FALSE(*autostart.isEnabled());

    ASSERT_TRUE(autostart.enable());
    // The user's folder has a space in it. Without the quotes the command line would break after
    // "Zoë".
    EXPECT_EQ(value(L"com.kestrov.Companion"),
              L"\"C:\\Users\\Zoë Ångström\\Kestrov\\kestrov-companion.exe\" --autostart");
    EXPECT_TRUE(*autostart.isEnabled());
    ASSERT_TRUE(autostart.enable()) << "enabling twice is still on";

    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(value(L"com.kestrov.Companion"));
    EXPECT_FALSE(*autostart.isEnabled());
    EXPECT_TRUE(autostart.disable()) << "already off is off";
}

TEST(ShellOpener, OnlyAllowedAddressesAndRealFoldersReachTheShell) {
    std::vector<std::wstring> executed;
    // Stands in for the shell: it notes each target and starts nothing.
    ShellOpener opener([&](const std::wstring& target) {
        executed.push_back(target);
        return success();
    });
    EXPECT_TRUE(opener.openUri("https://www.kestrov.com/help"));
    EXPECT_TRUE(opener.openUri("mailto:support@kestrov.com"));
    for (const char* refused : {"C:\\Windows\\System32\\calc.exe", "file:///C:/Windows/notepad.exe",
                                "\\\\server\\share\\run.bat", "javascript:alert(1)", "shell:startup", ""})
        EXPECT_FALSE(opener.openUri(refused)) << refused;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    EXPECT_TRUE(opener.openFolder(temp));
    EXPECT_FALSE(opener.openFolder(std::filesystem::path(temp) / L"no such folder here"));
    // Compares the whole list, so a refused target that was executed anyway would show up as an
    // extra entry. It also shows that the accepted ones arrive unchanged and in order.
    EXPECT_EQ(executed, (std::vector<std::wstring>{L"https://www.kestrov.com/help", L"mailto:support@kestrov.com",
                                                   std::filesystem::path(temp).wstring()}));
}

using SystemThemeTest = ScratchKey;

TEST_F(SystemThemeTest, FollowsTheAppsColourSettingAndIsLightWithoutOne) {
    // The key doesn't exist at this point; the first RegSetKeyValueW below creates it.
    EXPECT_EQ(systemAppTheme(key), ports::WindowTheme::Light);
    // The value says whether apps are light, so 0 is dark and 1 is light. The second round
    // overwrites the first, so the theme must be read afresh on each call.
    for (auto [stored, theme] :
         {std::pair{DWORD{0}, ports::WindowTheme::Dark}, {DWORD{1}, ports::WindowTheme::Light}}) {
        ASSERT_EQ(
            RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"AppsUseLightTheme", REG_DWORD, &stored, sizeof stored),
            ERROR_SUCCESS);
        EXPECT_EQ(systemAppTheme(key), theme) << stored;
    }
}

TEST(FileDialogFilters, NameThePatternsAndEndWithEveryFile) {
    // Extensions become patterns joined by semicolons, and "Nothing", having none, is dropped.
    // "All files" is added at the end, but not to an empty list.
    auto filters = dialogFilters({{"Kestrov firmware", {"bin"}}, {"Reports", {"txt", "log"}}, {"Nothing", {}}});
    EXPECT_EQ(filters, (std::vector<std::pair<std::wstring, std::wstring>>{
                           {L"Kestrov firmware", L"*.bin"}, {L"Reports", L"*.txt;*.log"}, {L"All files", L"*.*"}}));
    EXPECT_TRUE(dialogFilters({}).empty());
}

TEST(WideText, RoundTripsTextsBeyondTheCodePage) {
    // The emoji takes two UTF-16 units and four UTF-8 bytes, so it catches a conversion that
    // handles one unit at a time.
    for (std::string text : {"", "plain", "Zoë Ångström", "日本語のフォルダ", "emoji 🎯 outside the BMP"})
        EXPECT_EQ(utf8Text(wideText(text)), text);
    EXPECT_EQ(wideText("Zoë"), L"Zoë");
    EXPECT_FALSE(systemErrorText(ERROR_FILE_NOT_FOUND).empty());
    // System messages usually end in a line break, which would spoil a log line or a dialog text.
    EXPECT_NE(systemErrorText(ERROR_FILE_NOT_FOUND).back(), '\n');
}

}  // namespace
}  // namespace kc::platform::windows_desktop
