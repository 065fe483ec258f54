// Modes, owners, FIFOs, links and a full disk where the log lives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "log/log_file_fixture.h"
#include "support/full_disk.h"

namespace kc::log {
namespace {

namespace fs = std::filesystem;
using testing::LogFileTest;
using testing::namesIn;

// Five dated logs and a current one are set up under a limit of 200 bytes. Fifty lines of 60
// characters plus their prefix call for rotation again and again, and a rotation on a full disk
// would cost an old log and gain nothing.
TEST_F(LogFileTest, AFullDiskNeverRotatesOrDeletesLogs) {
    fs::create_directories(folder);
    std::map<std::string, std::string> before;
    for (int day = 1; day <= 5; ++day)
        before["kestrov-companion_2020-01-0" + std::to_string(day) + "_00-00-00.log"] = "day " + std::to_string(day);
    before[std::string(kLogFileName)] = "current\n";
    for (const auto& [name, content] : before) std::ofstream(folder / name) << content;
    auto sink = open(200);
    {
        // The block ends before removeSink, so the sink is closed and the files are read with the
        // disk no longer held full.
        kc::testing::FullDisk full;
        ASSERT_TRUE(full.ok());
        for (int i = 0; i < 50; ++i) info(target::app, std::string(60, 'z'));
    }
    removeSink(sink);
    std::map<std::string, std::string> after;
    for (const auto& name : namesIn(folder)) after[name] = readWholeFile(folder / name).value();
    // The maps hold names and contents, so a renamed log, a new empty file or half a line added to
    // "current" would each show.
    EXPECT_EQ(after, before);
}

TEST_F(LogFileTest, FolderAndFileAreTheOwnersOnly) {
    auto sink = open(120);
    // Two 60-character texts alone pass 120 bytes, so the second line rotates and the loop below
    // checks a rotated file as well as the fresh one.
    for (int i = 0; i < 2; ++i) info(target::app, std::string(60, static_cast<char>('a' + i)));
    removeSink(sink);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all);
    for (const auto& name : namesIn(folder))
        EXPECT_EQ(fs::status(folder / name).permissions() & fs::perms::mask,
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;
}

// A FIFO under the log's name blocked the start-up for good, deaf to signals.
TEST_F(LogFileTest, AFifoInPlaceOfTheFileFailsTheStartAtOnce) {
    fs::create_directories(folder);
    // Mode 0600 is what the log itself would have, so only the file's type can be the reason for
    // the refusal.
    ASSERT_EQ(mkfifo((folder / kLogFileName).c_str(), 0600), 0);
    auto sink = RotatingFileSink::open(folder, [this] { return now; });
    ASSERT_FALSE(sink);
    EXPECT_EQ(sink.error().message, "can't open " + pathText(folder / kLogFileName) + ": not a regular file");
}

// In a shared XDG_STATE_HOME another user may have made the folders or the
// file first, open to all: what the user says to the device would go there.
TEST_F(LogFileTest, FoldersAndFileMadeBeforeAreTheUsersAndMadePrivate) {
    fs::create_directories(folder);
    std::ofstream(folder / kLogFileName) << "old\n";
    // Mode 0777 on all three, so whatever is private afterwards was made so by open().
    for (const fs::path& made : {folder.parent_path(), folder, folder / kLogFileName})
        fs::permissions(made, fs::perms::all);
    auto sink = open();
    removeSink(sink);
    EXPECT_EQ(fs::status(folder.parent_path()).permissions() & fs::perms::mask, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder / kLogFileName).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        fs::path theirs;
        std::string error;
    };
    const std::vector<Case> cases = {
        {folder.parent_path(), "can't use " + pathText(folder.parent_path()) + ": owned by another user"},
        {folder, "can't use " + pathText(folder) + ": owned by another user"},
        {folder / kLogFileName, "can't open " + pathText(folder / kLogFileName) + ": owned by another user"},
    };
    // One path at a time is given away and then taken back; a folder left with the other owner
    // would hide the error of the next case. Root passes permission checks, so the refusal has to
    // come from looking at the owner.
    for (const Case& c : cases) {
        if (chown(c.theirs.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "giving a file away needs root";
        auto refused = RotatingFileSink::open(folder, [this] { return now; });
        ASSERT_FALSE(refused) << c.theirs;
        EXPECT_EQ(refused.error().message, c.error);
        ASSERT_EQ(chown(c.theirs.c_str(), geteuid(), getegid()), 0);
    }
    // The first open() kept the earlier text instead of truncating it, and the refused ones left
    // it alone.
    EXPECT_EQ(readWholeFile(folder / kLogFileName).value().substr(0, 4), "old\n");
}

// The user keeps the app's state on another disk behind a link of their own.
TEST_F(LogFileTest, TheUsersLinkToTheirPrivateFolderIsUsed) {
    const fs::path elsewhere = dir / "other-disk" / "app";
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    // Only the grandparent is made, so that the link can take the place of the log folder's
    // parent.
    fs::create_directories(folder.parent_path().parent_path());
    fs::create_directory_symlink(elsewhere, folder.parent_path());
    auto sink = open();
    info(target::app, "kept elsewhere");
    removeSink(sink);
    EXPECT_NE(readWholeFile(elsewhere / "logs" / kLogFileName).value().find("kept elsewhere"), std::string::npos);

    // The link is unchanged, only its target now has mode 0705. A real folder of the user's is
    // tightened, as the test before shows, but the target of a link is refused.
    fs::permissions(elsewhere, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    auto refused = RotatingFileSink::open(folder, [this] { return now; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "can't use " + pathText(folder.parent_path()) +
                  ": a link to a folder others may open (make that folder private: chmod 700)");
}

// The target is an ordinary file of the same user, so the link itself must be what is refused.
TEST_F(LogFileTest, ALinkInPlaceOfTheFileIsNotFollowed) {
    fs::create_directories(folder);
    fs::path elsewhere = dir / "elsewhere.txt";
    std::ofstream(elsewhere) << "mine";
    fs::create_symlink(elsewhere, folder / kLogFileName);
    auto sink = RotatingFileSink::open(folder, [this] { return now; });
    ASSERT_FALSE(sink);
    EXPECT_EQ(sink.error().message, "can't open " + pathText(folder / kLogFileName) +
                                        ": it is a link, and the log goes only into a file of the app's own");
    EXPECT_EQ(readWholeFile(elsewhere).value(), "mine");
}

}  // namespace
}  // namespace kc::log
