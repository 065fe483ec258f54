#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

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

// A FIFO, a device or a link under a name must neither block the caller nor
// be taken for the file: what was opened is checked, not the name.
TEST_F(FilesTest, OnlyARegularFileIsOpenedAndNothingBlocks) {
    const std::string link = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
    writeText(dir / "real", "real");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "real", dir / "link");
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path path;
        FileUse use;
        std::string error;  // empty: opened
    };
    const std::vector<Case> cases = {
        {dir / "real", FileUse::Read, ""},
        {dir / "real", FileUse::ReadFollowingLinks, ""},
        {dir / "fifo", FileUse::Read, std::string(kNotARegularFile)},
        {dir / "fifo", FileUse::ReadFollowingLinks, std::string(kNotARegularFile)},
        {dir / "fifo", FileUse::AppendOwnPrivate, std::string(kNotARegularFile)},
        {dir / "link-to-fifo", FileUse::ReadFollowingLinks, std::string(kNotARegularFile)},
        {"/dev/zero", FileUse::ReadFollowingLinks, std::string(kNotARegularFile)},
        {"/dev/null", FileUse::AppendOwnPrivate, std::string(kNotARegularFile)},
        {dir / "folder", FileUse::Read, std::string(kNotARegularFile)},
        {dir / "link", FileUse::ReadFollowingLinks, ""},
        {dir / "link", FileUse::Read, link},
        {dir / "link", FileUse::AppendOwnPrivate, link},
    };
    for (const Case& c : cases) {
        Result<std::FILE*> opened = openRegularFile(c.path, c.use);
        if (opened) (void)std::fclose(*opened);
        EXPECT_EQ(opened ? std::string() : opened.error().message, c.error) << c.path << " " << static_cast<int>(c.use);
    }
    EXPECT_EQ(readWholeFile(dir / "real").value(), "real");  // nothing appended through the link
}

// Another user's file, or one that others may write, where the app keeps its
// own must not be used; the user's own is made private, and a failed change
// of its mode is an error.
TEST_F(FilesTest, AnAppendedFileIsTheUsersAndPrivate) {
    writeText(dir / "open.log", "");
    fs::permissions(dir / "open.log", fs::perms::all);
    Result<std::FILE*> opened = openRegularFile(dir / "open.log", FileUse::AppendOwnPrivate);
    ASSERT_TRUE(opened) << opened.error().message;
    (void)std::fclose(*opened);
    EXPECT_EQ(modeOf(dir / "open.log"), fs::perms::owner_read | fs::perms::owner_write);

    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all);
    ASSERT_TRUE(makeOwnFolderPrivate(dir / "shared"));
    EXPECT_EQ(modeOf(dir / "shared"), fs::perms::owner_all);
    fs::create_directory_symlink(dir / "shared", dir / "shared-link");
    EXPECT_EQ(makeOwnFolderPrivate(dir / "shared-link").error().message, "not a folder");

    writeText(dir / "theirs.log", "");
    fs::create_directory(dir / "theirs");
    if (chown((dir / "theirs.log").c_str(), 65534, 65534) != 0 || chown((dir / "theirs").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "can't give a file to another user here: needs root";
    Result<std::FILE*> theirs = openRegularFile(dir / "theirs.log", FileUse::AppendOwnPrivate);
    ASSERT_FALSE(theirs);
    EXPECT_EQ(theirs.error().message, kOwnedByAnotherUser);
    EXPECT_EQ(makeOwnFolderPrivate(dir / "theirs").error().message, kOwnedByAnotherUser);
}

// Run by durable_save.sh under strace, which checks that the content is
// flushed before the rename and the folder after it.
TEST(DurableSave, OneSaveUnderStrace) {
    const char* folder = std::getenv("KESTROV_DURABLE_SAVE_DIR");  // NOLINT(concurrency-mt-unsafe)
    if (!folder) GTEST_SKIP() << "only under tests/common/durable_save.sh";
    EXPECT_TRUE(replaceFileContent(fs::path(folder) / "settings.json", "{}"));
}

}  // namespace
}  // namespace kc
