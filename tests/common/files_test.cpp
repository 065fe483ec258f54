/*
 * Runs the file helpers on real files in a test folder: replacing a file whole, reading a small
 * one up to a limit, opening regular files, and turning paths into UTF-8 text and back. A test
 * sets up a state on disk, calls a helper and reads the file back. After a save, entriesIn counts
 * what lies in the folder, so a temporary file left behind shows as one entry too many.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/files_fixture.h"

namespace kc {
namespace {

namespace fs = std::filesystem;
using Outcome = SmallFileRead::Outcome;
using testing::entriesIn;
using testing::FilesTest;
using testing::writeText;

TEST_F(FilesTest, ANewFileGetsItsFoldersAndReplacingLeavesNoTemporaryFile) {
    ASSERT_TRUE(replaceFileContent(file, "{}"));
    EXPECT_EQ(readWholeFile(file).value(), "{}");
    ASSERT_TRUE(replaceFileContent(file, "new"));
    EXPECT_EQ(readWholeFile(file).value(), "new");
    EXPECT_EQ(entriesIn(file.parent_path()), 1);
}

TEST_F(FilesTest, AReadOnlyFileIsNotReplaced) {
    writeText(file, "old");
    // On POSIX a rename over this file would still work, since that needs write access to the
    // folder alone, so the refusal has to come from a look at the file's own mode.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    Status written = replaceFileContent(file, "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, std::make_error_code(std::errc::permission_denied).message());
    EXPECT_EQ(written.error().code, std::errc::permission_denied);
    EXPECT_EQ(readWholeFile(file).value(), "old");
    EXPECT_EQ(entriesIn(file.parent_path()), 1);
}

// The old fixed temporary name let two writers, or a stray file of that
// name, break a save.
TEST_F(FilesTest, TemporaryNamesAreUnique) {
    writeText(file, "old");
    // A folder can't be opened for writing, so a save that used this plain name would fail.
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
    // Whichever writer finished last, the file must hold 4000 bytes from one of them, not a mix or
    // a short text.
    EXPECT_TRUE(text == std::string(4000, 'a') || text == std::string(4000, 'b'));
    // The saved file and the .tmp folder made above.
    EXPECT_EQ(entriesIn(file.parent_path()), 2);
}

// The limit is inclusive: 64 bytes are read, 65 are refused with a reason. A missing file has its
// own outcome, so a caller can tell it from an unsuitable one.
TEST_F(FilesTest, OnlyASmallRegularFileIsRead) {
    fs::create_directories(dir / "x");
    writeText(dir / "small", "{}");
    writeText(dir / "at-limit", std::string(64, ' '));
    writeText(dir / "over-limit", std::string(65, ' '));
    testing::expectSmallFileReads(
        {
            {dir / "small", Outcome::Read, "{}"},
            {dir / "at-limit", Outcome::Read, std::string(64, ' ')},
            {dir / "over-limit", Outcome::Unsuitable, "larger than 64 bytes"},
            {dir / "x", Outcome::Unsuitable, "not a regular file"},
            {dir / "missing", Outcome::Missing, ""},
        },
        64);
}

TEST_F(FilesTest, OnlyARegularFileIsOpened) {
    writeText(dir / "real", "real");
    fs::create_directory(dir / "folder");
    testing::expectOpens({
        {dir / "real", FileUse::Read, ""},
        {dir / "real", FileUse::ReadFollowingLinks, ""},
        {dir / "folder", FileUse::Read, std::string(kNotARegularFile)},
        {dir / "folder", FileUse::ReadFollowingLinks, std::string(kNotARegularFile)},
    });
    ASSERT_TRUE(makeOwnFolderPrivate(dir / "folder"));
    EXPECT_EQ(makeOwnFolderPrivate(dir / "real").error().message, "not a folder");
}

TEST_F(FilesTest, AppendingAddsToTheEndAndCreatesAMissingFile) {
    for (const char* text : {"one\n", "two\n"}) {
        // The first pass creates the log and the second continues after it. The caller must close
        // the FILE; fclose is checked because buffered bytes may fail to be written until then.
        Result<std::FILE*> opened = openRegularFile(dir / "app.log", FileUse::AppendOwnPrivate);
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_GE(std::fputs(text, *opened), 0);
        EXPECT_EQ(std::fclose(*opened), 0);
    }
    EXPECT_EQ(readWholeFile(dir / "app.log").value(), "one\ntwo\n");
}

TEST(PathText, IsUtf8BothWays) {
    const fs::path path(u8"/tmp/Kestrov \u00e9t\u00e9.bin");
    // U+00E9 is the two bytes C3 A9 in UTF-8.
    EXPECT_EQ(pathText(path), "/tmp/Kestrov \xC3\xA9t\xC3\xA9.bin");
    EXPECT_EQ(pathFromText("/tmp/Kestrov \xC3\xA9t\xC3\xA9.bin"), path);
}

TEST_F(FilesTest, AFolderWithANonAsciiNameWorksThroughout) {
    const fs::path own = dir.path() / testing::kNonAsciiFolder / "config" / "settings.json";
    ASSERT_TRUE(replaceFileContent(own, "{}"));
    ASSERT_TRUE(replaceFileContent(own, "{\"theme\": \"dark\"}"));
    EXPECT_EQ(readWholeFile(own).value(), "{\"theme\": \"dark\"}");
    // The path goes to text and back first, so a lossy conversion would miss the file. The content
    // is 17 bytes, well under 64.
    SmallFileRead read = readSmallRegularFile(pathFromText(pathText(own)), 64);
    EXPECT_EQ(read.outcome, Outcome::Read);
    EXPECT_EQ(read.content, "{\"theme\": \"dark\"}");
    Result<std::FILE*> opened = openRegularFile(own, FileUse::Read);
    ASSERT_TRUE(opened) << opened.error().message;
    (void)std::fclose(*opened);
    EXPECT_NE(pathText(own).find("Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m"), std::string::npos);
    EXPECT_EQ(entriesIn(own.parent_path()), 1);
}

}  // namespace
}  // namespace kc
