// Links and FIFOs named like a log, where the report reads its sections.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <vector>

#include "common/files.h"
#include "diagnostics/diagnostics_command.h"
#include "diagnostics/log_sections_fixture.h"
#include "diagnostics/save_diagnostics_fixture.h"
#include "support/full_disk.h"

namespace kc::diagnostics {
namespace {

namespace fs = std::filesystem;
using testing::LogSectionsTest;
using testing::SaveDiagnosticsTest;

fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }
constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

// The report goes to support: only what the app itself wrote may go in it,
// and nothing named like a log may block or exhaust the worker.
TEST_F(LogSectionsTest, ReadsOnlyRegularFilesNeverThroughALink) {
    fs::create_directories(folder);
    std::ofstream(dir / "id_ed25519") << "PRIVATE KEY";
    const std::string link = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"kestrov-companion_key.log", [&](const fs::path& p) { fs::create_symlink(dir / "id_ed25519", p); }, link},
        {"kestrov-companion_zero.log", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, link},
        {"kestrov-companion_dangling.log", [&](const fs::path& p) { fs::create_symlink(dir / "gone", p); }, link},
        {"kestrov-companion_fifo.log", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        c.make(folder / c.name);
        auto sections = logSections(folder);
        ASSERT_TRUE(sections) << c.name;
        EXPECT_EQ(*sections, std::string("\n===== ") + c.name + " =====\n(can't read: " + c.reason + ")\n");
        fs::remove(folder / c.name);
    }
}

// In a shared folder another user may put anything under the name the saver
// picks: it must neither be written through nor hold the worker.
TEST_F(SaveDiagnosticsTest, WhatIsUnderTheNameIsNeverWrittenThroughNorBlocks) {
    const fs::path key = dir / "id_ed25519";
    std::ofstream(key) << "PRIVATE KEY";
    fs::permissions(key, kOwnerOnly);
    const fs::path folder = report.parent_path();
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;  // false: this system can't set it up
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"fifo.txt", [](const fs::path& p) { return mkfifo(p.c_str(), 0600) == 0; }, "not a regular file"},
        {"own-link-to-fifo.txt",
         [&](const fs::path& p) {
             fs::create_symlink(folder / "fifo.txt", p);
             return mkfifo((folder / "fifo.txt").c_str(), 0600) == 0;
         },
         "not a regular file"},
        {"own-link-to-device.txt", [](const fs::path& p) { return (fs::create_symlink("/dev/null", p), true); },
         "not a regular file"},
        {"folder.txt", [](const fs::path& p) { return fs::create_directory(p); }, "not a regular file"},
        {"their-link-to-my-key.txt",
         [&](const fs::path& p) {
             fs::create_symlink(key, p);
             return lchown(p.c_str(), 65534, 65534) == 0;
         },
         "owned by another user"},
        {"their-file.txt",
         [](const fs::path& p) {
             std::ofstream(p) << "theirs";
             return chown(p.c_str(), 65534, 65534) == 0;
         },
         "owned by another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path chosen = folder / c.name;
        if (!c.make(chosen)) {
            std::cout << c.name << " skipped: giving a file away needs root\n";
            fs::remove(chosen);
            continue;
        }
        dialogs.answer = std::optional(chosen);
        auto result = save();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "can't write " + pathText(chosen) + ": " + c.reason);
    }
    EXPECT_EQ(readWholeFile(key).value(), "PRIVATE KEY");
    EXPECT_EQ(readWholeFile(dir / "logs" / "kestrov-companion.log").value(), "a line\n");
}

// The user's own link is the user's choice: what it names gets the report.
TEST_F(SaveDiagnosticsTest, TheUsersOwnLinkIsFollowedAndStays) {
    const fs::path real = dir / "elsewhere.txt";
    std::ofstream(real) << "old";
    fs::create_symlink(real, report);
    dialogs.answer = std::optional(report);
    ASSERT_TRUE(save());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(report)));
    EXPECT_TRUE(readWholeFile(real).value().starts_with("Kestrov Companion diagnostics\n"));
}

// It holds the log, which is private: so is the report, new or replaced.
TEST_F(SaveDiagnosticsTest, TheReportIsTheOwnersOnly) {
    dialogs.answer = std::optional(report);
    ASSERT_TRUE(save());
    EXPECT_EQ(modeOf(report), kOwnerOnly);
    fs::permissions(report,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(save());
    EXPECT_EQ(modeOf(report), kOwnerOnly);
}

// A failure part-way must leave the earlier report whole, and no temporary file.
TEST_F(SaveDiagnosticsTest, AFullDiskKeepsTheEarlierReport) {
    std::ofstream(report, std::ios::binary) << std::string(10000, 'r');
    dialogs.answer = std::optional(report);
    kc::testing::FullDisk full;
    ASSERT_TRUE(full.ok());
    auto result = save();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "can't write " + pathText(report) + ": File too large");
    EXPECT_EQ(readWholeFile(report).value(), std::string(10000, 'r'));
    EXPECT_EQ(std::distance(fs::directory_iterator(report.parent_path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kc::diagnostics
