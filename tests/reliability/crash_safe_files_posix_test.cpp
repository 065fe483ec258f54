// The settings file and the log under the faults a desktop meets: the process
// killed in the middle of a save, and a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/errno_text.h"
#include "common/files.h"
#include "log/log.h"
#include "log/rotating_file_sink.h"
#include "settings/settings_commands.h"
#include "settings/settings_store.h"
#include "support/log_capture.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

extern char** environ;

namespace kc::settings {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
    Result<std::string> text = readWholeFile(path);
    return text ? *text : std::string("<unreadable>");
}

// The killing uses a small driver around the real settings code rather than
// the whole app: the app's desktop libraries take about a second to start,
// and this runs hundreds of times.
TEST(SettingsFileUnderKill, IsAlwaysTheOldOrTheNewContent) {
    testing::TempDir dir;
    const fs::path file = dir / "settings.json";
    const std::string first = toFileText(Settings{});
    ASSERT_TRUE(replaceFileContent(file, first));
    std::mt19937 random(20261214);
    const std::string saver = KESTROV_SETTINGS_SAVER;
    const std::string folder = dir.path().string();

    constexpr int kKills = 200;
    for (int round = 0; round < kKills; ++round) {
        const std::string before = contentOf(file);
        std::vector<char*> argv{const_cast<char*>(saver.c_str()), const_cast<char*>(folder.c_str()), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, saver.c_str(), nullptr, nullptr, argv.data(), environ), 0);

        // Kill once the loop runs (the file changed), a random moment later.
        // The change is the one seen: the saver's values come round again, so
        // a second read may find the old text back.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool changed = false;
        while (!(changed = contentOf(file) != before) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_TRUE(changed) << "round " << round << ": the saver never saved";
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself";

        const std::string after = contentOf(file);
        ASSERT_FALSE(after.empty()) << "round " << round;
        Result<Settings> read = fromFileText(after);
        ASSERT_TRUE(read) << "round " << round << ": " << read.error().message << "\n" << after;
        // Exactly a text the program writes: nothing cut short, nothing mixed.
        ASSERT_EQ(after, toFileText(*read)) << "round " << round;
    }
    // What the kills left beside it goes at the next start.
    ports::NoEvents events;
    SettingsState state;
    SettingsStore store(state, file, events);
    (void)store.load();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"settings.json"});
}

// A small file system of its own that can be filled; needs the right to mount.
class FullDisk : public ::testing::Test {
protected:
    testing::TempDir dir;
    fs::path mountPoint = dir / "disk";
    bool mounted = false;

    void SetUp() override {
        fs::create_directories(mountPoint);
        if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "can't mount a small tmpfs here (" << errnoText(errno)
                         << "): the full-disk cases need root or CAP_SYS_ADMIN";
        mounted = true;
    }
    void TearDown() override {
        if (mounted) umount2(mountPoint.c_str(), MNT_DETACH);
    }

    // Takes every free block; removing the returned file gives them back.
    fs::path fill() {
        fs::path filler = mountPoint / "filler";
        std::FILE* out = std::fopen(filler.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        std::vector<char> block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0) {}
        // The last partial block.
        while (std::fwrite(block.data(), 1, 1, out) == 1 && std::fflush(out) == 0) {}
        std::fclose(out);
        return filler;
    }
};

TEST_F(FullDisk, SettingsChangeAppliesAndTheOldFileStays) {
    testing::LogCapture logs;
    testing::RecordingEvents events;
    SettingsState state;
    const fs::path file = mountPoint / "config" / "settings.json";
    SettingsStore store(state, file, events);
    std::vector<std::uint32_t> applied;
    SettingsConsumers consumers;
    consumers.keyClicks = [&](bool, std::uint32_t ms) { applied.push_back(ms); };
    store.setConsumers(consumers);
    ports::InlineTaskRunner runner;
    commands::Dispatcher dispatcher(runner);
    addSettingsCommands(dispatcher, store);

    ASSERT_TRUE(dispatcher.call("set_chord_window", R"({"ms":80})"));
    const std::string saved = contentOf(file);
    fill();

    auto result = dispatcher.call("set_chord_window", R"({"ms":120})");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "The change holds, but the settings couldn't be saved (No space left on device); the next change tries "
              "again.");
    EXPECT_EQ(state.get().chordWindowMs, 120u);
    EXPECT_EQ(applied.back(), 120u);
    EXPECT_EQ(events.events().back().name, "settings:changed");
    EXPECT_EQ(contentOf(file), saved);
    bool reported = false;
    for (const auto& line : logs.lines())
        reported |= line == "[ERROR][kestrov_companion_lib::settings] can't save " + file.string() +
                                ": No space left on device";
    EXPECT_TRUE(reported);
}

TEST_F(FullDisk, LogGoesOnAndLinesStayWhole) {
    const fs::path folder = mountPoint / "logs";
    auto sink = log::RotatingFileSink::open(folder, std::chrono::system_clock::now, std::uintmax_t{64} * 1024);
    ASSERT_TRUE(sink);
    log::addSink(*sink);
    log::info(log::target::app, "before the disk filled");
    fs::path filler = fill();
    // Far more than fits: every call returns, rotation included.
    for (int i = 0; i < 3000; ++i) log::info(log::target::app, "line " + std::to_string(i) + " on a full disk");
    fs::remove(filler);
    log::info(log::target::app, "after the disk had room again");
    log::removeSink(*sink);
    sink->reset();

    const std::regex whole(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[INFO\]\[kestrov_companion_lib\] .*)");
    std::vector<std::string> lines;
    std::ifstream in(folder / log::kLogFileName);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, whole)) << line;
    EXPECT_NE(lines.back().find("after the disk had room again"), std::string::npos);
}

}  // namespace
}  // namespace kc::settings
