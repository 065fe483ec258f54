/*
 * Checks the diagnostics report at three levels: reportHead turns a ReportFacts into labelled
 * lines, logSections renders the app's log files, and the save_diagnostics command writes both to
 * the path the dialog gives. Several tests compare the exact text, so a changed label, space or
 * line order fails them. The command tests script the dialog's answer first, then call save and
 * look at the result, the file or the log. A successful save also sets the path that
 * show_saved_diagnostics uses later.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

#include "common/files.h"
#include "diagnostics/diagnostics_command.h"
#include "diagnostics/log_sections_fixture.h"
#include "diagnostics/save_diagnostics_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace kc::diagnostics {
namespace {

namespace fs = std::filesystem;
using testing::LogSectionsTest;
using testing::SaveDiagnosticsTest;

// The comparison is exact, so it also proves that the Firmware, Protocol, Device Id, App slot,
// Update and Status lines are left out, not printed empty, when there is nothing to say.
TEST(DiagnosticsReport, NothingEverFound) {
    ReportFacts facts;
    facts.generatedAt = "14/12/2026, 09:30:00";
    EXPECT_EQ(reportHead(facts),
              "Kestrov Companion diagnostics\n"
              "Generated:   14/12/2026, 09:30:00\n"
              "App version: 1.0\n"
              "Identifier:  com.kestrov.Companion\n"
              "System:      " +
                  builtForSystem() +
                  "\n"
                  "WebView:     unknown\n"
                  "Kestrov:     Searching\n"
                  "Kestrov settings: Unavailable\n"
                  "Key clicks:  off, chord window 50 ms, Kestrov takes commands: false\n"
                  "Feedback:    on, 1000 ms\n"
                  "Theme:       same as Windows\n");
}

TEST(DiagnosticsReport, ConnectedDeviceWithAFailedUpdate) {
    ReportFacts facts;
    facts.generatedAt = "now";
    facts.webView = "2.50.1";
    facts.device.connection = device::ConnectionState::Connected;
    facts.device.info = device::Info{1, "1.4.2", "K-0042"};
    facts.device.slot = "app1";
    facts.device.commands = true;
    // A battery of -1 is printed as it is, and the last two flags have no place in the Status
    // line.
    facts.device.status = device::Status{-1, true, "ready", "head", "on", true, false};
    facts.update = UpdateLine{"Failed", "1.5.0", 4096, 1048576, "The Kestrov ran out of battery."};
    facts.deviceSettingsState = "Ready";
    facts.deviceSettingsValues = {{"dwell", "400"}, {"speed", "-3"}};
    // In order: key clicks on, an 80 ms chord window, feedback off, 2500 ms, dark theme. Whether
    // the Kestrov takes commands comes from device.commands above.
    facts.settings = settings::Settings{true, 80, false, 2500, settings::Theme::Dark};
    EXPECT_EQ(reportHead(facts),
              "Kestrov Companion diagnostics\n"
              "Generated:   now\n"
              "App version: 1.0\n"
              "Identifier:  com.kestrov.Companion\n"
              "System:      " +
                  builtForSystem() +
                  "\n"
                  "WebView:     2.50.1\n"
                  "Kestrov:     Connected\n"
                  "Firmware:    1.4.2\n"
                  "Protocol:    1\n"
                  "Device Id:   K-0042\n"
                  "App slot:    app1\n"
                  "Update:      Failed 1.5.0 (4096 of 1048576 bytes): The Kestrov ran out of battery.\n"
                  "Status:      battery -1%, charging true, ready, pointer head, speech on\n"
                  "Kestrov settings: Ready, dwell=400, speed=-3\n"
                  "Key clicks:  on, chord window 80 ms, Kestrov takes commands: true\n"
                  "Feedback:    off, 2500 ms\n"
                  "Theme:       dark\n");
}

// The device's texts and the page's generatedAt must not forge report lines,
// move the terminal's cursor, or reverse what a reader sees.
TEST(DiagnosticsReport, OutsideTextsStayOnTheirOwnLine) {
    ReportFacts facts;
    facts.generatedAt = "now\nKestrov:     Connected";
    facts.device.connection = device::ConnectionState::Connected;
    // Line breaks could start a false line and the escape character could drive a terminal; U+202E
    // reverses text, while U+200B, U+FEFF and U+00AD are normally invisible. Each must come out as
    // a readable escape in plain characters.
    facts.device.info = device::Info{1, "1.4\r\nFirmware:    9.9", "K\x1b[2J\u202e42\u200b\ufeff\u00ad"};
    facts.device.slot = "app\u2066x";
    // C2 9B is U+009B, the one-character form of ESC [. The literal is split because the 0 that
    // follows would otherwise be read as part of the hex escape.
    facts.device.status = device::Status{50,
                                         false,
                                         "ready\u2028x",
                                         "head\u200f",
                                         "on\xc2\x9b"
                                         "0m",
                                         true,
                                         false};
    facts.update = UpdateLine{"Failed", "1.5\t", 1, 2, "bad\nUpdate:      Done"};
    facts.deviceSettingsState = "Ready";
    facts.deviceSettingsValues = {{"a\nb", "c\u061c"}};
    std::string head = reportHead(facts);
    // Each expected line carries its closing newline, so a value cut short or broken onto a second
    // line isn't found.
    for (const char* line : {
             "Generated:   now\\nKestrov:     Connected\n",
             "Firmware:    1.4\\r\\nFirmware:    9.9\n",
             "Device Id:   K\\x1b[2J\\u202e42\\u200b\\ufeff\\u00ad\n",
             "App slot:    app\\u2066x\n",
             "Update:      Failed 1.5\\t (1 of 2 bytes): bad\\nUpdate:      Done\n",
             "Status:      battery 50%, charging false, ready\\u2028x, pointer head\\u200f, speech on\\u009b0m\n",
             "Kestrov settings: Ready, a\\nb=c\\u061c\n",
         })
        EXPECT_NE(head.find(line), std::string::npos) << line << "\nin:\n" << head;
    // Eleven lines appear even without a device, and the device and update add six, which makes
    // 17. A raw newline from a value would raise the count.
    EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 17);
    EXPECT_EQ(head.find('\x1b'), std::string::npos);
}

TEST(DiagnosticsReport, BuiltForThisMachine) {
#ifdef _WIN32
    EXPECT_EQ(builtForSystem(), "windows x86_64");
#else
    EXPECT_EQ(builtForSystem(), "linux x86_64");
#endif
}

// The third argument sets the age: 100, 70, 50 and 0 give the expected order, which sorting by
// name would not. An empty log still gets its heading.
TEST_F(LogSectionsTest, OldestFirstOnlyOurFilesContentUnchanged) {
    file("kestrov-companion.log", "current\n", 0);
    file("kestrov-companion_2026-12-13_10-00-00.log", "older\n", 100);
    file("kestrov-companion_2026-12-14_08-00-00.log", "", 50);
    file("other.log", "not ours", 10);
    file("kestrov-companion.txt", "not ours", 10);
    // The byte FF can't occur in UTF-8, so it becomes U+FFFD, bytes EF BF BD. No newline is added
    // after this text: the one that opens the next heading ends its line.
    file("kestrov-companion_bad.log", "bad \xff byte", 70);
    auto sections = logSections(folder);
    ASSERT_TRUE(sections);
    EXPECT_EQ(*sections,
              "\n===== kestrov-companion_2026-12-13_10-00-00.log =====\nolder\n"
              "\n===== kestrov-companion_bad.log =====\nbad \xEF\xBF\xBD byte"
              "\n===== kestrov-companion_2026-12-14_08-00-00.log =====\n"
              "\n===== kestrov-companion.log =====\ncurrent\n");
}

// A folder with a log's name: the reason takes the place of the content, and logSections as a
// whole still succeeds.
TEST_F(LogSectionsTest, UnreadableFileKeepsItsSection) {
    fs::create_directories(folder / "kestrov-companion-odd.log");
    auto sections = logSections(folder);
    ASSERT_TRUE(sections);
    EXPECT_EQ(*sections, "\n===== kestrov-companion-odd.log =====\n(can't read: not a regular file)\n");
}

TEST_F(LogSectionsTest, ALargeFileGivesOnlyItsEndAndSaysSo) {
    fs::create_directories(folder);
    const fs::path big = folder / "kestrov-companion_2026-12-13_10-00-00.log";
    {
        // The block closes the stream, so these bytes are written before the file is resized by
        // its path.
        std::ofstream out(big, std::ios::binary);
        out << "start\n";
    }
    fs::resize_file(big, std::uintmax_t{1} << 30);  // a sparse GiB: no disk needed
    {
        std::ofstream out(big, std::ios::binary | std::ios::app);
        out << "the last line\n";
    }
    auto sections = logSections(folder);
    ASSERT_TRUE(sections);
    // The file has 1073741824 + 14 = 1073741838 bytes, so with a limit of 1000000 the note gives
    // 1072741838 as left out.
    const std::string head = "\n===== kestrov-companion_2026-12-13_10-00-00.log =====\n(the first " +
                             std::to_string((std::uintmax_t{1} << 30) + 14 - kLogSectionLimit) +
                             " bytes left out: a log section holds at most 1000000 bytes)\n";
    ASSERT_EQ(sections->substr(0, head.size()), head);
    // The heading and the note don't count towards the limit.
    EXPECT_EQ(sections->size(), head.size() + kLogSectionLimit);
    EXPECT_TRUE(sections->ends_with(std::string(20, '\0') + "the last line\n"));
}

// A folder without logs is a success with a note in place of the sections. A folder that doesn't
// exist, or no folder at all, is an error.
TEST_F(LogSectionsTest, FolderErrors) {
    fs::create_directories(folder);
    // The folder made again after the user deleted it: the report says it has no logs.
    EXPECT_EQ(*logSections(folder), "\n(no log files in " + pathText(folder) + ")\n");
    std::ofstream(folder / "other.log") << "not ours";
    EXPECT_EQ(*logSections(folder), "\n(no log files in " + pathText(folder) + ")\n");
    auto missing = logSections(folder.parent_path() / "nowhere");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "can't read the log folder " + pathText(folder.parent_path() / "nowhere") +
                                           ": No such file or directory");
    EXPECT_FALSE(logSections(std::nullopt));
}

TEST_F(SaveDiagnosticsTest, WritesTheReportAndLogsWhere) {
    dialogs.answer = std::optional(report);
    // The capture must exist before save runs, or the line checked at the end would be missed.
    kc::testing::LogCapture log;
    auto result = save();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, pathText(report));
    EXPECT_EQ(dialogs.asked.title, "Save diagnostics");
    EXPECT_EQ(dialogs.asked.defaultName, "kestrov-companion-diagnostics-x.txt");
    ASSERT_EQ(dialogs.asked.filters.size(), 1u);
    EXPECT_EQ(dialogs.asked.filters[0].name, "Text file");
    EXPECT_EQ(dialogs.asked.folder, dir / "Documents");
    std::string text = readWholeFile(report).value();
    EXPECT_EQ(text.rfind("Kestrov Companion diagnostics\nGenerated:   today\n", 0), 0u);
    // The blank line comes from the head's last newline and the newline that opens a section.
    EXPECT_NE(text.find("Theme:       same as Windows\n\n===== kestrov-companion.log =====\na line\n"),
              std::string::npos);
    EXPECT_EQ(log.lines().back(),
              "[INFO][kestrov_companion_lib::diagnostics] diagnostics saved to " + pathText(report));
}

// With no answer set the dialog counts as cancelled, which is a success with a null result. An
// error from the dialog reaches the caller word for word.
TEST_F(SaveDiagnosticsTest, CancelAndFailures) {
    auto cancelled = save();
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->is_null());

    dialogs.answer = std::string("not a local path");
    EXPECT_EQ(save().error(), "not a local path");

    // Unlike replaceFileContent, saving a report doesn't create a missing folder.
    dialogs.answer = std::optional(dir / "missing-folder" / "report.txt");
    EXPECT_EQ(save().error(),
              "can't write " + pathText(dir / "missing-folder" / "report.txt") + ": No such file or directory");

    EXPECT_EQ(dispatcher.call("save_diagnostics", R"({"generatedAt": "x"})").error(),
              "command save_diagnostics missing required key defaultFileName");
}

TEST_F(SaveDiagnosticsTest, TheSavedReportIsShownInItsFolder) {
    EXPECT_EQ(dispatcher.call("show_saved_diagnostics", "{}").error(), "No diagnostics report has been saved yet.");
    dialogs.answer = std::optional(report);
    ASSERT_TRUE(save());
    dialogs.answer = std::optional<fs::path>();  // a later cancel changes nothing
    ASSERT_TRUE(save());
    auto shown = dispatcher.call("show_saved_diagnostics", "{}");
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_TRUE(shown->is_null());
    // One entry: the call before the first save was refused without reaching the opener, and the
    // cancelled save didn't clear the remembered path.
    EXPECT_EQ(opener.shown, std::vector<fs::path>{report});
    opener.answer = failure("no file manager");
    EXPECT_EQ(dispatcher.call("show_saved_diagnostics", "{}").error(), "no file manager");
}

}  // namespace
}  // namespace kc::diagnostics
