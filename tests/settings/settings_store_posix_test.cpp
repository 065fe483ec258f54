// A FIFO, modes, owners, links and a full disk where the settings live.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

#include "settings/settings_store_fixture.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/recording_events.h"

namespace kc::settings {
namespace {

using testing::SettingsStoreTest;

// A FIFO would block the start-up.
TEST_F(SettingsStoreTest, AFifoIsDamaged) {
    std::filesystem::create_directories(file.parent_path());
    // Nothing opens the other end, so a plain open for reading would wait without end; load has to
    // find out the file's type without that.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    kc::testing::LogCapture log;
    EXPECT_EQ(store.load(), Settings{});
    EXPECT_EQ(log.lines().at(0), "[WARN][kestrov_companion_lib::settings] " + pathText(file) +
                                     " is damaged (not a regular file), using the defaults");
}

TEST_F(SettingsStoreTest, AFailedSaveOnAFullDiskIsReportedAndTheNextChangeSavesAll) {
    // The fault ends when the FullDisk object is destroyed, so there is nothing left to heal. The
    // expected reason is the system's text for EFBIG.
    expectReportedAndSavedByTheNextChange(
        {"full disk", [] { return std::make_shared<kc::testing::FullDisk>(); }, [] {}, "File too large"});
}

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// The defaults are also what stateOf gives for a path it can't examine, so a missing file reads as
// owner 0 with mode 0.
struct FileState {
    uid_t owner = 0;
    mode_t mode = 0;
    bool fifo = false;
};
FileState stateOf(const fs::path& path) {
    struct stat info {};
    // lstat doesn't follow a link, so for a link this tells of the link itself and not of what it
    // names.
    if (lstat(path.c_str(), &info) != 0) return {};
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type,
    // which fifo records apart.
    return {info.st_uid, static_cast<mode_t>(info.st_mode & 07777), S_ISFIFO(info.st_mode)};
}

// A file the user can't read, or can't save over: taken for "no settings",
// the first change put the defaults in its place (keeping its 0200), and no
// copy was kept. Root reads every file, so the cases run as another user.
TEST_F(SettingsStoreTest, AnUnreadableFileIsToldAndKeptAsideAndTheNewOneIsPrivate) {
    struct Case {
        const char* name;
        mode_t mode;
        bool rootsFile;  // left by a sudo run
    };
    for (const Case c : {Case{"the user's own at 0200", 0200, false}, Case{"root's at 0600", 0600, true}}) {
        SCOPED_TRACE(c.name);
        // Giving the file to root and then becoming another user both need root.
        if (c.rootsFile && geteuid() != 0) {
            std::cout << c.name << " skipped: needs root\n";
            continue;
        }
        // Runs in a child process, because dropping root can't be undone and the parent needs it
        // for the next case. Exit code 0 means that each check held, 1 a failed check and 3 that
        // the user couldn't be changed. The local state, events and store hide the fixture's, so
        // the child loads with nothing left over.
        EXPECT_EXIT(
            {
                fs::remove(pathFromText(pathText(file) + ".damaged"));
                writeFile(toFileText(Settings{.keyClicks = true}));
                fs::permissions(file, static_cast<fs::perms>(c.mode));
                if (geteuid() == 0) {
                    // The whole folder goes to the other user before root is dropped; otherwise
                    // the child couldn't replace files there.
                    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
                        (void)lchown(entry.path().c_str(), kNobody, kNobody);
                    (void)chown(dir.path().c_str(), kNobody, kNobody);
                    // Comes after the loop, which has just given this file away too.
                    if (c.rootsFile) (void)chown(file.c_str(), 0, 0);
                    // The group goes first: once setuid has dropped root, setgid would no longer
                    // be allowed.
                    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) std::_Exit(3);
                }
                const uid_t owner = stateOf(file).owner;
                SettingsState state;
                kc::testing::RecordingEvents events;
                SettingsStore store(state, file, events);
                kc::testing::LogCapture log;
                state.set(store.load());
                const fs::path copy = store.damagedCopy();
                auto check = [](bool ok, const std::string& what) {
                    // Exits by itself, since a failed EXPECT wouldn't change the child's exit
                    // code.
                    if (!ok) {
                        std::fprintf(stderr, "not so: %s\n", what.c_str());
                        std::_Exit(1);
                    }
                };
                check(log.lines().at(0) == "[WARN][kestrov_companion_lib::settings] can't read " + pathText(file) +
                                               ": Permission denied, using the defaults",
                      log.lines().at(0));
                check(store.notice() ==
                          "The settings file couldn't be read (Permission denied), so the default "
                          "settings are in use. It is kept as " +
                              pathText(copy) + " when a setting changes.",
                      store.notice().value_or("no notice"));
                store.update([](Settings& s) { s.theme = Theme::Dark; });
                check(!store.notice(), store.notice().value_or(""));
                FileState kept = stateOf(copy);
                check(kept.owner == owner && kept.mode == c.mode, "the unreadable file is kept as it was");
                check(stateOf(file).mode == 0600, "the new file is private");
                Result<std::string> saved = readWholeFile(file);
                check(saved && *saved == toFileText(Settings{.theme = Theme::Dark}), "saved");
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Run as root with the settings linked to /dev/null, a change put a regular
// file in its place. A FIFO in a folder of the test's stands in for the
// device; another user's file for what a link of theirs could name.
TEST_F(SettingsStoreTest, WhatALinkNamesIsReplacedOnlyWhenItIsTheUsersRegularFile) {
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(file.parent_path());
    struct Case {
        const char* name;
        std::function<bool(const fs::path& target)> make;
        std::string notice;
    };
    const std::string copy = pathText(file) + ".damaged";
    const Case cases[] = {
        {"a FIFO", [](const fs::path& t) { return mkfifo(t.c_str(), 0600) == 0; },
         "The settings file was damaged (not a regular file), so the default settings are in use. The damaged "
         "file is kept as " +
             copy + " when a setting changes."},
        {"another user's file",
         [](const fs::path& t) {
             std::ofstream(t) << toFileText(Settings{.chordWindowMs = 90});
             return chown(t.c_str(), kNobody, kNobody) == 0;
         },
         "The settings file can't be saved over (owned by another user). It is kept as " + copy +
             " when a setting changes."},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A target of its own for each case, so nothing from the first is met in the second.
        const fs::path target = elsewhere / std::to_string(++round);
        if (!c.make(target)) {
            std::cout << c.name << " skipped: needs root\n";
            continue;
        }
        // The round before left a regular file here and a link at copy; create_symlink fails if
        // the name is taken.
        fs::remove(file);
        fs::remove(copy);
        fs::create_symlink(target, file);
        const FileState before = stateOf(target);
        // Reading the FIFO would block, so its content is left out. Comparing the name pointers
        // works because c refers to the element of cases itself.
        const std::string content = c.name == cases[0].name ? "" : readWholeFile(target).value();
        store.load();
        EXPECT_EQ(store.notice(), c.notice);
        // The first round leaves Dark in state, and setting Dark again would be no change and save
        // nothing.
        state.set(Settings{});
        store.update([](Settings& s) { s.theme = Theme::Dark; });
        EXPECT_FALSE(store.notice()) << store.notice().value_or("");
        const FileState after = stateOf(target);
        EXPECT_EQ(after.owner, before.owner);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.fifo, before.fifo);
        if (!before.fifo) {
            EXPECT_EQ(readWholeFile(target).value(), content);
        }
        EXPECT_EQ(fs::read_symlink(copy), target);  // the link itself is kept
        EXPECT_EQ(fileText(), toFileText(Settings{.theme = Theme::Dark}));
        // stateOf doesn't follow links, so this is the mode of what now stands at the path itself,
        // not of something a link there names.
        EXPECT_EQ(stateOf(file).mode, 0600u);
    }
}

}  // namespace
}  // namespace kc::settings
