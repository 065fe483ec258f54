// Modes, owners, links, FIFOs and devices: the faults a POSIX system can put
// where the app keeps its files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "common/files_fixture.h"

namespace kc {
namespace {

namespace fs = std::filesystem;
using Outcome = SmallFileRead::Outcome;
using testing::entriesIn;
using testing::FilesTest;
using testing::writeText;

fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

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
    EXPECT_EQ(entriesIn(file.parent_path()), 1);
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

TEST_F(FilesTest, ASmallFileIsReadThroughALinkButNeverFromAFifoOrADevice) {
    writeText(dir / "small", "{}");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "device");
    fs::create_symlink(dir / "small", dir / "link");
    testing::expectSmallFileReads(
        {
            {dir / "link", Outcome::Read, "{}"},
            {dir / "fifo", Outcome::Unsuitable, "not a regular file"},
            {dir / "device", Outcome::Unsuitable, "not a regular file"},
        },
        64);
}

// A FIFO, a device or a link under a name must neither block the caller nor
// be taken for the file: what was opened is checked, not the name.
TEST_F(FilesTest, OnlyARegularFileIsOpenedAndNothingBlocks) {
    const std::string link = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
    writeText(dir / "real", "real");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "real", dir / "link");
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    testing::expectOpens({
        {dir / "fifo", FileUse::Read, std::string(kNotARegularFile)},
        {dir / "fifo", FileUse::ReadFollowingLinks, std::string(kNotARegularFile)},
        {dir / "fifo", FileUse::AppendOwnPrivate, std::string(kNotARegularFile)},
        {dir / "link-to-fifo", FileUse::ReadFollowingLinks, std::string(kNotARegularFile)},
        {"/dev/zero", FileUse::ReadFollowingLinks, std::string(kNotARegularFile)},
        {"/dev/null", FileUse::AppendOwnPrivate, std::string(kNotARegularFile)},
        {dir / "link", FileUse::ReadFollowingLinks, ""},
        {dir / "link", FileUse::Read, link},
        {dir / "link", FileUse::AppendOwnPrivate, link},
    });
    EXPECT_EQ(readWholeFile(dir / "real").value(), "real");  // nothing appended through the link
}

// A failed system call keeps its errno beside the text; a refusal of the
// app's own has no code to keep.
TEST_F(FilesTest, SystemFailuresKeepTheirCode) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    writeText(dir / "plain", "x");
    fs::create_symlink(dir / "plain", dir / "link");
    struct Case {
        const char* name = "";
        Status outcome;
        std::optional<std::errc> code;
    };
    auto opened = [](const fs::path& path, FileUse use) -> Status {
        auto file = openRegularFile(path, use);
        if (!file) return file.error();
        (void)std::fclose(*file);  // only read
        return success();
    };
    const Case cases[] = {
        {"missing file", opened(dir / "missing", FileUse::Read), std::errc::no_such_file_or_directory},
        {"link refused", opened(dir / "link", FileUse::Read), std::errc::too_many_symbolic_link_levels},
        {"fifo", opened(dir / "fifo", FileUse::Read), std::nullopt},
        {"folder over a file", createPrivateFolders(dir / "plain" / "sub"), std::errc::not_a_directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.outcome);
        const std::error_code& code = c.outcome.error().code;
        if (!c.code) {
            EXPECT_FALSE(code) << code.message();
            continue;
        }
        EXPECT_EQ(code, *c.code) << code.message();
        EXPECT_NE(c.outcome.error().message.find(code.message()), std::string::npos);
    }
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
    EXPECT_TRUE(makeOwnFolderPrivate(dir / "shared-link"));

    writeText(dir / "theirs.log", "");
    fs::create_directory(dir / "theirs");
    if (chown((dir / "theirs.log").c_str(), 65534, 65534) != 0 || chown((dir / "theirs").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "can't give a file to another user here: needs root";
    Result<std::FILE*> theirs = openRegularFile(dir / "theirs.log", FileUse::AppendOwnPrivate);
    ASSERT_FALSE(theirs);
    EXPECT_EQ(theirs.error().message, kOwnedByAnotherUser);
    EXPECT_EQ(makeOwnFolderPrivate(dir / "theirs").error().message, kOwnedByAnotherUser);
}

// Run as root, a save through a link to /dev/null put a world-writable
// regular file in its place. Only the user's regular file is renamed over,
// and only the user's own links are followed.
TEST_F(FilesTest, OnlyTheUsersRegularFileIsReplaced) {
    writeText(dir / "mine", "mine");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    fs::create_directory(dir / "folder");
    writeText(dir / "theirs", "theirs");
    fs::create_symlink(dir / "mine", dir / "their-link");
    const bool root =
        chown((dir / "theirs").c_str(), 65534, 65534) == 0 && lchown((dir / "their-link").c_str(), 65534, 65534) == 0;
    struct Case {
        const char* name;
        std::string reason;
        bool needsRoot = false;
        std::string moveReason = reason;  // a move never goes over a link
    };
    const std::string notRegular(kNotARegularFile);
    const Case cases[] = {
        {"fifo", notRegular},
        {"link-to-fifo", notRegular},
        {"folder", notRegular},
        {"theirs", std::string(kOwnedByAnotherUser), true},
        {"their-link", std::string(kOwnedByAnotherUser), true, notRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue;
        EXPECT_EQ(replaceable(dir / c.name).error().message, c.reason);
        Status written = replaceFileContent(dir / c.name, "new");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message, c.reason);
        Status moved = moveAside(dir / "mine", dir / c.name);
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().message, c.moveReason);
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "fifo")));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir / "folder")));
    EXPECT_EQ(readWholeFile(dir / "mine").value(), "mine");
    EXPECT_EQ(readWholeFile(dir / "theirs").value(), "theirs");
    EXPECT_TRUE(replaceable(dir / "mine"));
    EXPECT_TRUE(replaceable(dir / "missing"));
    EXPECT_EQ(entriesIn(dir.path()), 6);  // no temporary file left
}

TEST_F(FilesTest, MovingAsideMovesTheLinkNotWhatItNames) {
    writeText(dir / "real", "real");
    fs::create_symlink(dir / "real", dir / "name");
    writeText(dir / "aside", "an older copy");
    ASSERT_TRUE(moveAside(dir / "name", dir / "aside"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "name")));
    EXPECT_EQ(fs::read_symlink(dir / "aside"), dir / "real");
    EXPECT_TRUE(moveAside(dir / "missing", dir / "aside2"));
    EXPECT_FALSE(fs::exists(dir / "aside2"));
}

// The app's folder on another disk, behind the user's own link: used as it is
// when what it leads to is the user's and private, else refused, unchanged.
TEST_F(FilesTest, ALinkOfTheUsersToTheirPrivateFolderStandsInForTheFolder) {
    fs::create_directory(dir / "private");
    fs::permissions(dir / "private", fs::perms::owner_all);
    fs::create_directory(dir / "open");
    fs::permissions(dir / "open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    writeText(dir / "file", "");
    struct Case {
        const char* link;
        const char* to;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"to-private", "private", ""},
        {"to-open", "open", "a link to a folder others may open (make that folder private: chmod 700)"},
        {"to-file", "file", "a link to something that isn't a folder"},
        {"to-nothing", "nothing", std::make_error_code(std::errc::no_such_file_or_directory).message()},
    };
    for (const Case& c : cases) {
        fs::create_symlink(dir / c.to, dir / c.link);
        Status made = makeOwnFolderPrivate(dir / c.link);
        EXPECT_EQ(made ? "" : made.error().message, c.error) << c.link;
    }
    EXPECT_EQ(modeOf(dir / "open"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    fs::create_directory(dir / "theirs");
    fs::create_symlink(dir / "theirs", dir / "to-theirs");
    fs::create_symlink(dir / "private", dir / "their-link");
    if (chown((dir / "theirs").c_str(), 65534, 65534) != 0 || lchown((dir / "their-link").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "can't give a file to another user here: needs root";
    EXPECT_EQ(makeOwnFolderPrivate(dir / "to-theirs").error().message, "a link to a folder of another user");
    EXPECT_EQ(makeOwnFolderPrivate(dir / "their-link").error().message, "a link another user made");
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
