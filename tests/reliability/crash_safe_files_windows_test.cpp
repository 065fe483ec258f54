// The settings file when Windows ends the app in the middle of a save: Task
// Manager's "End task", a logoff, an installer replacing the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "common/files.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace kc::settings {
namespace {

namespace fs = std::filesystem;

constexpr UINT kKilled = 137;

// Read as the app reads it: sharing delete, so a reader never makes the
// saver's rename fail.
std::string contentOf(const fs::path& path) {
    SmallFileRead read = readSmallRegularFile(path, 1 << 16);
    return read.outcome == SmallFileRead::Outcome::Read ? read.content : std::string("<unreadable>");
}

fs::path besideThisProgram(const wchar_t* name) {
    std::wstring self(MAX_PATH, L'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) == self.size())
        self.resize(self.size() * 2);
    self.resize(length);
    return fs::path(self).parent_path() / name;
}

struct Process {
    PROCESS_INFORMATION info{};
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() {
        if (info.hProcess) (void)TerminateProcess(info.hProcess, kKilled);  // a failed round leaves no saver behind
        if (info.hThread) (void)CloseHandle(info.hThread);
        if (info.hProcess) (void)CloseHandle(info.hProcess);
    }
};

TEST(SettingsFileUnderTerminateProcess, IsAlwaysTheOldOrTheNewContent) {
    testing::TempDir dir;
    const fs::path file = dir / "settings.json";
    ASSERT_TRUE(replaceFileContent(file, toFileText(Settings{})));
    const fs::path saver = besideThisProgram(L"kestrov_settings_saver.exe");
    ASSERT_TRUE(fs::exists(saver)) << pathText(saver);
    std::mt19937 random(20261214);

    // Fewer rounds than on Linux: a process takes wine a good part of a second to start.
    constexpr int kKills = 40;
    for (int round = 0; round < kKills; ++round) {
        const std::string before = contentOf(file);
        std::wstring commandLine = L"\"" + saver.wstring() + L"\" \"" + dir.path().wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        Process child;
        ASSERT_TRUE(CreateProcessW(saver.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                   nullptr, nullptr, &startup, &child.info));

        // Kill once the loop runs (the file changed), a random moment later.
        // A read can miss the file while wine replaces it: that is no change.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto saved = [&] {
            std::string now = contentOf(file);
            return now != before && now != "<unreadable>";
        };
        bool changed = false;
        while (!(changed = saved()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_TRUE(changed) << "round " << round << ": the saver never saved";
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ASSERT_TRUE(TerminateProcess(child.info.hProcess, kKilled));
        ASSERT_EQ(WaitForSingleObject(child.info.hProcess, INFINITE), WAIT_OBJECT_0);
        DWORD exitCode = 0;
        ASSERT_TRUE(GetExitCodeProcess(child.info.hProcess, &exitCode));
        ASSERT_EQ(exitCode, kKilled) << "the saver ended by itself";

        const std::string after = contentOf(file);
        Result<Settings> read = fromFileText(after);
        ASSERT_TRUE(read) << "round " << round << ": " << read.error().message << "\n" << after;
        // Exactly a text the program writes: nothing cut short, nothing mixed.
        ASSERT_EQ(after, toFileText(*read)) << "round " << round;
    }
}

}  // namespace
}  // namespace kc::settings
