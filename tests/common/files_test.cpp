#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "common/files.h"
#include "support/temp_dir.h"

namespace kc {
namespace {

namespace fs = std::filesystem;
using Outcome = SmallFileRead::Outcome;

fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class FilesTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    fs::path file = dir / "config" / "app" / "settings.json";
};

TEST_F(FilesTest, ANewFileAndTheFoldersMadeForItAreTheOwnersOnly) {
    ASSERT_TRUE(replaceFileContent(file, "{}"));
    EXPECT_EQ(readWholeFile(file).value(), "{}");
    EXPECT_EQ(modeOf(file), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(modeOf(file.parent_path()), fs::perms::owner_all);
    EXPECT_EQ(modeOf(dir / "config"), fs::perms::owner_all);
    // A folder that was already there keeps its mode.
    EXPECT_NE(modeOf(dir.path()), fs::perms::owner_all);
}

TEST_F(FilesTest, ReplacingKeepsTheModeAndLeavesNoTemporaryFile) {
    writeText(file, "old");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(replaceFileContent(file, "new"));
    EXPECT_EQ(readWholeFile(file).value(), "new");
    EXPECT_EQ(modeOf(file), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, ALinkedFileIsReplacedWhereItLivesAndTheLinkStays) {
    fs::path real = dir / "dotfiles" / "kestrov.json";
    writeText(real, "old");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    fs::create_directories(file.parent_path());
    fs::create_symlink(fs::relative(real, file.parent_path()), file);
    ASSERT_TRUE(replaceFileContent(file, "new"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_EQ(readWholeFile(real).value(), "new");
    EXPECT_EQ(modeOf(real), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
}

TEST_F(FilesTest, AReadOnlyFileIsNotReplaced) {
    writeText(file, "old");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    Status written = replaceFileContent(file, "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, std::make_error_code(std::errc::permission_denied).message());
    EXPECT_EQ(readWholeFile(file).value(), "old");
}

// The old fixed temporary name let two writers, or a stray file of that
// name, break a save.
TEST_F(FilesTest, TemporaryNamesAreUnique) {
    writeText(file, "old");
    fs::create_directories(file.string() + ".tmp");
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (char c : {'a', 'b'})
        writers.emplace_back([&, c] {
            for (int i = 0; i < 50; ++i)
                if (!replaceFileContent(file, std::string(4000, c))) ++failures;
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures, 0);
    std::string text = readWholeFile(file).value();
    EXPECT_TRUE(text == std::string(4000, 'a') || text == std::string(4000, 'b'));
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 2);
}

TEST_F(FilesTest, OnlyASmallRegularFileIsRead) {
    fs::create_directories(dir / "x");
    writeText(dir / "small", "{}");
    writeText(dir / "at-limit", std::string(64, ' '));
    writeText(dir / "over-limit", std::string(65, ' '));
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "device");
    fs::create_symlink(dir / "small", dir / "link");
    struct Case {
        const char* name;
        Outcome outcome;
        std::string content;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"small", Outcome::Read, "{}"},
             {"link", Outcome::Read, "{}"},
             {"at-limit", Outcome::Read, std::string(64, ' ')},
             {"over-limit", Outcome::Unsuitable, "larger than 64 bytes"},
             {"fifo", Outcome::Unsuitable, "not a regular file"},
             {"device", Outcome::Unsuitable, "not a regular file"},
             {"x", Outcome::Unsuitable, "not a regular file"},
             {"missing", Outcome::Unreadable, ""},
         }) {
        SmallFileRead read = readSmallRegularFile(dir / c.name, 64);
        EXPECT_EQ(read.outcome, c.outcome) << c.name;
        EXPECT_EQ(read.content, c.content) << c.name;
    }
}

TEST(PathText, IsUtf8) {
    EXPECT_EQ(pathText(fs::path(u8"/tmp/Kestrov \u00e9t\u00e9.bin")), "/tmp/Kestrov \xC3\xA9t\xC3\xA9.bin");
}

}  // namespace
}  // namespace kc
