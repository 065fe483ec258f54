#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "log/log_file_fixture.h"

namespace kc::log {
namespace {

namespace fs = std::filesystem;
using testing::LogFileTest;
using testing::namesIn;

TEST_F(LogFileTest, LineFormatAndLevels) {
    auto sink = open();
    info(target::app, "Kestrov Companion 1.0 starting");
    warn(target::settings, "two\nlines");
    error(target::bleLink, "can't open: reason");
    removeSink(sink);
    std::string text = current();
    // regex_match has to cover the whole text, so an extra line or a missing final newline fails
    // too. The doubled backslash before n matches a literal backslash: the newline in the message
    // was written as two characters.
    std::regex shape(
        R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[INFO\]\[kestrov_companion_lib\] Kestrov Companion 1\.0 starting
\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[WARN\]\[kestrov_companion_lib::settings\] two\\nlines
\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[ERROR\]\[kestrov_companion_lib::ble::winrt\] can't open: reason
)");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

// A device name or a page's text must not forge a record of its own.
TEST_F(LogFileTest, EveryRecordIsOneLine) {
    auto sink = open();
    struct Case {
        std::string text;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"name\n[2025-01-01][00:00:00][ERROR][kestrov_companion_lib] forged",
         "name\\n[2025-01-01][00:00:00][ERROR][kestrov_companion_lib] forged"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("nul\0bell\a\x1b[31mdel\x7f", 18), "nul\\x00bell\\x07\\x1b[31mdel\\x7f"},
        {"line\u2028para\u2029next\u0085end", "line\\u2028para\\u2029next\\u0085end"},
        {"caf\u00e9 \u20ac \\n", "caf\u00e9 \u20ac \\n"},
        // A Bluetooth alias, which any local user may set, must not reverse the line.
        {"Kestrov \u202egol.exe\u202c", "Kestrov \\u202egol.exe\\u202c"},
        {"\u200e\u200f\u202a\u202b\u202d\u2066\u2067\u2068\u2069\u061c",
         "\\u200e\\u200f\\u202a\\u202b\\u202d\\u2066\\u2067\\u2068\\u2069\\u061c"},
        {"csi\u009b31m", "csi\\u009b31m"},
        // Invisible: two device Ids that differ must not look alike.
        {"K\u200b1 K\ufeff1 K\u00ad1 K\u20601", "K\\u200b1 K\\ufeff1 K\\u00ad1 K\\u20601"},
        {"kept: \u200d\u2030\u2065\u206a\u0600", "kept: \u200d\u2030\u2065\u206a\u0600"},
    };
    for (const Case& c : cases) info(target::page, c.text);
    removeSink(sink);
    std::istringstream lines(current());
    std::vector<std::string> messages;
    for (std::string line; std::getline(lines, line);) messages.push_back(line.substr(line.find("] ") + 2));
    ASSERT_EQ(messages.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(messages[i], cases[i].written) << i;
}

TEST_F(LogFileTest, RotatesBeforeAWriteThatWouldPassTheLimit) {
    fs::create_directories(folder);
    // 999'990 bytes plus the 57-byte record make 1'000'047, past the default limit, so the old
    // content must move away before the write and keep its exact size.
    std::ofstream(folder / kLogFileName) << std::string(999'990, 'x');
    auto sink = open();
    info(target::app, "0123");
    removeSink(sink);
    std::string fresh = current();
    EXPECT_EQ(fresh.find('\n'), fresh.size() - 1);
    EXPECT_EQ(fresh.substr(fresh.size() - 7), "] 0123\n");
    auto names = namesIn(folder);
    ASSERT_EQ(names.size(), 2u);
    names.erase(std::string(kLogFileName));
    std::regex rotated(R"(kestrov-companion_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.log)");
    EXPECT_TRUE(std::regex_match(*names.begin(), rotated)) << *names.begin();
    EXPECT_EQ(fs::file_size(folder / *names.begin()), 999'990u);
}

TEST_F(LogFileTest, FileAtTheLimitIsRotatedAtOpen) {
    fs::create_directories(folder);
    // Exactly at the limit counts as full: 200 bytes with a limit of 200 are rotated before
    // anything is logged.
    std::ofstream(folder / kLogFileName) << std::string(200, 'x');
    auto sink = RotatingFileSink::open(
        folder, [this] { return now; }, 200);
    ASSERT_TRUE(sink);
    EXPECT_EQ(namesIn(folder).size(), 2u);
    EXPECT_EQ(fs::file_size(folder / kLogFileName), 0u);
}

TEST_F(LogFileTest, OversizedLineGoesIntoAnEmptyFileWhole) {
    // The record takes 353 bytes, over the limit even alone. Rotating an empty file would gain
    // nothing, so no second file may appear.
    auto sink = open(100);
    info(target::app, std::string(300, 'y'));
    removeSink(sink);
    EXPECT_EQ(namesIn(folder).size(), 1u);
}

// Rotation can't split one line: a 100 MB message was written whole.
TEST_F(LogFileTest, AMessageIsCutToAFewKilobytesBetweenCharacters) {
    auto sink = open();
    info(target::page, std::string(kMaxMessageBytes, 'a'));
    info(target::page, std::string(kMaxMessageBytes - 1, 'b') + "\u00e9" + std::string(5'000'000, 'c'));
    removeSink(sink);
    std::istringstream lines(current());
    std::vector<std::string> messages;
    for (std::string line; std::getline(lines, line);) messages.push_back(line.substr(line.find("] ") + 2));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], std::string(kMaxMessageBytes, 'a'));
    EXPECT_EQ(messages[1], std::string(kMaxMessageBytes - 1, 'b') + "\u2026 (5000002 more bytes)");
}

TEST_F(LogFileTest, KeepsFiveRotatedAndNeverOverwritesWithinOneSecond) {
    fs::create_directories(folder);
    // Older rotations, plus files that only look alike and must stay.
    for (const char* old :
         {"kestrov-companion_2020-01-01_00-00-01.log", "kestrov-companion_2020-01-01_00-00-02.log.bak",
          "kestrov-companion_2020-01-01_00-00-03.log", "other.log", "kestrov-companion.txt"})
        std::ofstream(folder / old) << "old";
    // At 113 bytes a record and a limit of 120, five lines give four rotations. With the three
    // older ones, among which the .log.bak name counts, that makes seven, so the two oldest by
    // stamp go: 00-00-01 and 00-00-02.
    auto sink = open(120);
    for (int i = 0; i < 5; ++i)
        info(target::app, std::string(60, static_cast<char>('a' + i)));  // each line after the first rotates
    removeSink(sink);
    auto names = namesIn(folder);
    std::set<std::string> rotated;
    for (const auto& n : names)
        if (n.rfind("kestrov-companion_", 0) == 0) rotated.insert(n);
    EXPECT_EQ(rotated.size(), 5u);
    EXPECT_FALSE(names.count("kestrov-companion_2020-01-01_00-00-01.log"));
    EXPECT_FALSE(names.count("kestrov-companion_2020-01-01_00-00-02.log.bak"));
    EXPECT_TRUE(names.count("kestrov-companion_2020-01-01_00-00-03.log"));
    EXPECT_TRUE(names.count("other.log"));
    EXPECT_TRUE(names.count("kestrov-companion.txt"));
    // Four rotations in the same second got four names with one stamp.
    std::set<std::string> stamps;
    // The name's prefix has 18 characters and the stamp 19, so a counter after the stamp is cut
    // off and names from one second become one entry.
    for (const auto& n : rotated)
        if (n.rfind("kestrov-companion_2020", 0) != 0) stamps.insert(n.substr(18, 19));
    EXPECT_EQ(stamps.size(), 1u);
    // Every line survives in some file.
    std::string all;
    for (const auto& n : names) all += readWholeFile(folder / n).value();
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(all.find(std::string(60, static_cast<char>('a' + i))), std::string::npos) << i;
}

TEST_F(LogFileTest, OnlyNamesOfTheExactRotatedFormAreCountedOrDeleted) {
    fs::create_directories(folder);
    const std::vector<std::string> lookalikes = {
        "kestrov-companion_notes.log",
        "kestrov-companion_2019-01-01_00-00-0x.log",
        "kestrov-companion_2019-01-01_00-00-01_.log",
        "kestrov-companion_2019-01-01_00-00-01_2x.log",
        "kestrov-companion_2019-01-01_00-00-01-2.log",
        "kestrov-companion_2019-01-01 00-00-01.log",
        "kestrov-companion_2019-01-01_00-00-01.log.old",
    };
    for (const auto& name : lookalikes) std::ofstream(folder / name) << "keep";
    for (const char* old :
         {"kestrov-companion_2020-01-01_00-00-01.log", "kestrov-companion_2020-01-01_00-00-01_2.log",
          "kestrov-companion_2020-01-01_00-00-01_10.log", "kestrov-companion_2020-01-02_00-00-00.log.bak",
          "kestrov-companion_2020-01-03_00-00-00.log"})
        std::ofstream(folder / old) << "old";
    // Five names of the rotated form plus one rotation make six, so exactly one goes. Left are
    // seven lookalikes, five rotated files and the current one: 13 names.
    auto sink = open(120);
    for (int i = 0; i < 2; ++i) info(target::app, std::string(60, static_cast<char>('a' + i)));  // one rotation
    removeSink(sink);
    auto names = namesIn(folder);
    for (const auto& name : lookalikes) EXPECT_TRUE(names.count(name)) << name;
    // The oldest by stamp, then counter, went: _2 sorts before _10.
    EXPECT_FALSE(names.count("kestrov-companion_2020-01-01_00-00-01.log"));
    EXPECT_TRUE(names.count("kestrov-companion_2020-01-01_00-00-01_2.log"));
    EXPECT_TRUE(names.count("kestrov-companion_2020-01-01_00-00-01_10.log"));
    EXPECT_EQ(names.size(), lookalikes.size() + 5 + 1);
}

// Names can lie about age: a clock that ran ahead and was set right dates
// files in the future, and the user may have renamed one.
TEST_F(LogFileTest, RotatedFilesArePrunedByWhenTheyWereWritten) {
    fs::create_directories(folder);
    // A little ahead of the files this run writes, as the clock is of a file just written.
    now = std::chrono::system_clock::now() + std::chrono::hours(1);
    const auto fileNow = std::chrono::file_clock::from_sys(now);
    const auto days = [](int n) { return std::chrono::hours(24 * n); };
    struct Old {
        std::string name;
        fs::file_time_type written;
    };
    const std::vector<Old> old = {
        // Written while the clock was two years ahead.
        {"kestrov-companion_2099-01-01_00-00-00.log", fileNow + days(730)},
        {"kestrov-companion_2099-01-02_00-00-00.log", fileNow + days(731)},
        // Its name says older than the next one; it was written later.
        {"kestrov-companion_2001-01-01_00-00-00.log", fileNow - days(2)},
        {"kestrov-companion_2002-01-01_00-00-00.log", fileNow - days(3)},
    };
    for (const Old& o : old) {
        std::ofstream(folder / o.name) << "old";
        fs::last_write_time(folder / o.name, o.written);
    }
    auto sink = open(120);
    info(target::app, "Kestrov Companion 1.0 starting" + std::string(40, ' '));
    for (int i = 0; i < 3; ++i) info(target::app, std::string(100, static_cast<char>('a' + i)));  // three rotations
    removeSink(sink);
    auto names = namesIn(folder);
    // Three of this run's rotated files and the two newest written before.
    EXPECT_EQ(names.size(), 1u + 5u);
    EXPECT_FALSE(names.count("kestrov-companion_2099-01-01_00-00-00.log"));
    EXPECT_FALSE(names.count("kestrov-companion_2099-01-02_00-00-00.log"));
    EXPECT_TRUE(names.count("kestrov-companion_2001-01-01_00-00-00.log"));
    EXPECT_TRUE(names.count("kestrov-companion_2002-01-01_00-00-00.log"));
    std::string all;
    for (const auto& n : names) all += readWholeFile(folder / n).value();
    EXPECT_NE(all.find("Kestrov Companion 1.0 starting"), std::string::npos);
}

TEST_F(LogFileTest, LinesFromManyThreadsStayWhole) {
    // 800 records of 103 bytes are 82'400 bytes, under the default limit, so all stay in the
    // current file for the count below.
    auto sink = open();
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) info(target::app, std::string(50, static_cast<char>('a' + t)));
        });
    for (auto& t : threads) t.join();
    removeSink(sink);
    std::istringstream lines(current());
    std::regex whole(R"(\[[^\]]+\]\[[^\]]+\]\[INFO\]\[kestrov_companion_lib\] (a{50}|b{50}|c{50}|d{50}))");
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) ASSERT_TRUE(std::regex_match(line, whole)) << line;
    EXPECT_EQ(count, 800);
}

// The quit line is the log's last even while other threads still write.
TEST_F(LogFileTest, TheClosingLineIsTheLast) {
    open();
    std::atomic<bool> closed = false;
    std::thread writer([&closed] {
        while (!closed) info(target::bleLink, "still talking");
        for (int i = 0; i < 100; ++i) info(target::bleLink, "after the end");
    });
    while (current().find("still talking") == std::string::npos) std::this_thread::yield();
    closeWith(Level::Info, target::app, "quit on SIGTERM");
    closed = true;
    writer.join();
    std::string text = current();
    EXPECT_TRUE(text.ends_with("[INFO][kestrov_companion_lib] quit on SIGTERM\n")) << text.substr(text.size() - 200);
    EXPECT_EQ(text.find("after the end"), std::string::npos);
}

// Someone cleaning up deletes the folder, or moves the file away, while the
// app runs: what it logs next must land where the log belongs, not in a file
// nobody can find.
TEST_F(LogFileTest, ADeletedOrMovedFileIsMadeAgainPrivately) {
    const std::string note =
        "[WARN][kestrov_companion_lib] log: the log file was deleted or moved while the app ran, so this one is new";
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> lose;
    };
    const std::vector<Case> cases = {
#ifndef _WIN32
        // Windows keeps a folder while a file in it is open; wine also keeps
        // an open file's name after it was deleted, which Windows doesn't.
        {"folder deleted", [](const fs::path& f) { fs::remove_all(f.parent_path()); }},
        {"file deleted", [](const fs::path& f) { fs::remove(f / kLogFileName); }},
#endif
        {"file moved", [](const fs::path& f) { fs::rename(f / kLogFileName, f / "moved.log"); }},
        {"file replaced",
         [](const fs::path& f) {
             fs::rename(f / kLogFileName, f / "moved.log");
             std::ofstream(f / kLogFileName) << "another\n";
         }},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder.parent_path());
        auto sink = open();
        info(target::app, "before");
        c.lose(folder);
        info(target::app, "after");
        info(target::app, "later");
        removeSink(sink);
        std::string text = current();
        EXPECT_EQ(text.find("before"), std::string::npos) << c.name;
        EXPECT_NE(text.find(note + "\n"), std::string::npos) << c.name << "\n" << text;
        EXPECT_LT(text.find(note), text.find("] after\n")) << c.name;
        EXPECT_EQ(text.find(note, text.find(note) + 1), std::string::npos) << c.name;
        EXPECT_NE(text.find("] later\n"), std::string::npos) << c.name;
#ifndef _WIN32
        for (const fs::path& made : {folder.parent_path(), folder})
            EXPECT_EQ(fs::status(made).permissions() & fs::perms::mask, fs::perms::owner_all) << c.name;
#endif
    }
}

TEST_F(LogFileTest, UnopenableFolderIsAnError) {
    std::ofstream(dir / "blocker") << "a file, not a folder";
    // A regular file can't hold a subfolder, so the log folder can't be made, and the error comes
    // back as a value that names the path.
    auto sink = RotatingFileSink::open(dir / "blocker" / "logs");
    ASSERT_FALSE(sink);
    EXPECT_NE(sink.error().message.find("blocker"), std::string::npos);
}

}  // namespace
}  // namespace kc::log
