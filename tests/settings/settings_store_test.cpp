/*
 * Drives the settings store from both ends: load() against files prepared on disk, and dispatcher
 * commands that change one setting. A command's outcome is checked wherever it can surface: the
 * returned JSON, the state, the log, the file text, the list of applied consumers and the emitted
 * events. Loading falls back to defaults or clamps values but leaves the settings file as found; a
 * change is what writes it, and a damaged file is put aside first. The fixture supplies the store,
 * state, dispatcher and path, new for each test. A LogCapture must exist before the call whose
 * lines it checks, because it collects only while it lives.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings_store_fixture.h"
#include "support/log_capture.h"

namespace kc::settings {
namespace {

using ::testing::ElementsAre;
using testing::SettingsStoreTest;

TEST_F(SettingsStoreTest, MissingFileGivesDefaultsAndCreatesNothing) {
    kc::testing::LogCapture log;
    EXPECT_EQ(store.load(), Settings{});
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_THAT(log.lines(), ElementsAre("[INFO][kestrov_companion_lib::settings] key clicks: off, chord window 50 ms; "
                                         "on-screen feedback: on, 1000 ms; theme: same as Windows"));
}

TEST_F(SettingsStoreTest, DamagedFileGivesAllDefaultsOneWarningAndStaysUntouched) {
    // The first value is valid on purpose: one bad field makes the whole file count as damaged, so
    // 90 is dropped too and the result equals Settings{}. Column 36 in the expected message is the
    // opening quote of "yes".
    writeFile(R"({"chordWindowMs": 90, "keyClicks": "yes"})");
    kc::testing::LogCapture log;
    EXPECT_EQ(store.load(), Settings{});
    auto lines = log.lines();
    // ASSERT rather than EXPECT, since lines[0] below would be out of range on an empty vector.
    // The two lines are the warning and the summary of the settings in use.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[WARN][kestrov_companion_lib::settings] " + pathText(file) +
                            " is damaged (invalid type: string \"yes\", expected a boolean at line 1 column 36), "
                            "using the defaults");
    EXPECT_EQ(fileText(), R"({"chordWindowMs": 90, "keyClicks": "yes"})");
}

// A huge file would be read whole.
TEST_F(SettingsStoreTest, WhatIsNotASmallRegularFileIsDamaged) {
    // Puts a directory at the settings path, so the path exists but can't be read as a file. It
    // has to be removed again before writeFile can use the same name.
    std::filesystem::create_directories(file);
    {
        kc::testing::LogCapture log;
        EXPECT_EQ(store.load(), Settings{});
        EXPECT_EQ(log.lines().at(0), "[WARN][kestrov_companion_lib::settings] " + pathText(file) +
                                         " is damaged (not a regular file), using the defaults");
    }
    std::filesystem::remove(file);
    // The JSON itself is valid, and trailing spaces are allowed in JSON, so only the size can be
    // the reason for refusal: 17 + 1048576 = 1048593 bytes, 17 over the limit.
    writeFile("{\"theme\": \"dark\"}" + std::string(1 << 20, ' '));
    kc::testing::LogCapture log;
    EXPECT_EQ(store.load(), Settings{});
    EXPECT_EQ(log.lines().at(0), "[WARN][kestrov_companion_lib::settings] " + pathText(file) +
                                     " is damaged (larger than 1048576 bytes), using the defaults");
}

TEST_F(SettingsStoreTest, LoadingClampsButNeverWrites) {
    writeFile(R"({"chordWindowMs": 500, "theme": "dark"})");
    Settings loaded = store.load();
    // 500 is above the upper bound, so the loaded value becomes 150, while the file below still
    // says 500. An out-of-range number is not damage: the theme beside it is kept.
    EXPECT_EQ(loaded.chordWindowMs, 150u);
    EXPECT_EQ(loaded.theme, Theme::Dark);
    EXPECT_EQ(fileText(), R"({"chordWindowMs": 500, "theme": "dark"})");
}

TEST_F(SettingsStoreTest, HostileFilesNeverStopTheLoad) {
    // The first text is exactly 1048576 bytes, which is not over the size limit, so the parser
    // itself has to survive a million nested arrays. The second needs its explicit length, or the
    // string would end at the first zero byte. The third is over the limit, and the last holds
    // bytes that are not valid UTF-8, an encoded surrogate.
    for (const std::string& text : {std::string(1 << 20, '['), std::string("\0\0\xff\xfe", 4),
                                    std::string(3 << 20, ' ') + "x", std::string("{\"theme\": \"\xed\xa0\x80\"}")}) {
        writeFile(text);
        // Made anew in each round, so the count of two, warning and summary, belongs to one text
        // alone.
        kc::testing::LogCapture log;
        EXPECT_EQ(store.load(), Settings{});
        EXPECT_EQ(log.lines().size(), 2u);
    }
}

TEST_F(SettingsStoreTest, ChangeIsLoggedSavedAppliedAndAnnounced) {
    kc::testing::LogCapture log;
    auto result = dispatcher.call("set_key_clicks", R"({"enabled": true})");
    ASSERT_TRUE(result);
    EXPECT_EQ(json::compact(*result),
              R"({"keyClicks":true,"chordWindowMs":50,"feedback":true,"feedbackMs":1000,"theme":"system",)"
              R"("lowBatteryNotice":true})");
    EXPECT_THAT(log.lines(), ElementsAre("[INFO][kestrov_companion_lib::settings] key clicks: on"));
    // Positional initialisation depends on the order of the members in Settings. The last member,
    // the low battery notice, is left at its default, which the JSON above shows as true.
    EXPECT_EQ(fileText(), toFileText(Settings{true, 50, true, 1000, Theme::System}));
    // One changed setting passes all of these values on again, not just its own, and in this
    // order. "keyClicks 1 50" is the new switch together with the chord window that goes with it.
    EXPECT_THAT(applied, ElementsAre("keyClicks 1 50", "feedback 1 1000", "tray 1", "theme system"));
    auto emitted = events.events();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].name, "settings:changed");
    // Listeners get the same full settings object as the caller, not a difference, so a window can
    // replace its copy with the payload.
    EXPECT_EQ(emitted[0].payload, json::compact(*result));
    EXPECT_EQ(emitted[0].window, "");
}

TEST_F(SettingsStoreTest, UnchangedValueDoesNothingButReturnTheSettings) {
    kc::testing::LogCapture log;
    // 1000 is already the default, so the command is valid but changes nothing. The missing file
    // shows that even a first save is skipped in that case.
    auto result = dispatcher.call("set_feedback_duration", R"({"ms": 1000})");
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["feedbackMs"], 1000);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(applied.empty());
    EXPECT_TRUE(events.events().empty());
}

// One row per setter call. The expected log line leaves out the level and target prefix, which the
// test adds, and the value is a JSON value so that numbers, booleans and strings fit one field.
struct SetterCase {
    const char* command;
    const char* args;
    const char* logLine;
    const char* key;
    json::Ordered value;
};

// WithParamInterface adds only the parameter, because the fixture already brings in the test base
// class; TestWithParam would bring it in twice. The leading :: is needed, as plain testing finds a
// kc namespace from here.
class SettingsSetters : public SettingsStoreTest, public ::testing::WithParamInterface<SetterCase> {};

TEST_P(SettingsSetters, StoreTheClampedValue) {
    kc::testing::LogCapture log;
    auto result = dispatcher.call(GetParam().command, GetParam().args);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)[GetParam().key], GetParam().value);
    // The returned JSON could be right while the state still held the raw argument, so both are
    // compared in full.
    EXPECT_EQ(json::compact(toJson(state.get())), json::compact(*result));
    EXPECT_THAT(log.lines(), ElementsAre(std::string("[INFO][kestrov_companion_lib::settings] ") + GetParam().logLine));
}

// Out-of-range numbers are clamped, not refused: 5 becomes 20, and 4000000000, which still fits 32
// unsigned bits, becomes 150. The unknown key "extra" is ignored. The index in the generated name
// keeps rows of the same command apart, as in set_chord_window0 and set_chord_window1, since test
// names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Commands, SettingsSetters,
    ::testing::Values(
        SetterCase{"set_chord_window", R"({"ms": 5})", "chord window: 20 ms", "chordWindowMs", 20},
        SetterCase{"set_chord_window", R"({"ms": 4000000000})", "chord window: 150 ms", "chordWindowMs", 150},
        SetterCase{"set_feedback", R"({"enabled": false})", "on-screen feedback: off", "feedback", false},
        SetterCase{"set_feedback_duration", R"({"ms": 100})", "feedback duration: 500 ms", "feedbackMs", 500},
        SetterCase{"set_theme", R"({"theme": "dark"})", "theme: dark", "theme", "dark"},
        SetterCase{"set_low_battery_notice", R"({"enabled": false})", "low battery notice: off", "lowBatteryNotice",
                   false},
        SetterCase{"set_key_clicks", R"({"enabled": true, "extra": 1})", "key clicks: on", "keyClicks", true}),
    [](const auto& info) { return std::string(info.param.command) + std::to_string(info.index); });

TEST_F(SettingsStoreTest, RefusedArgumentsChangeNothing) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    } cases[] = {
        {"set_chord_window", R"({"ms": -1})",
         "invalid args `ms` for command `set_chord_window`: invalid value: integer `-1`, expected u32"},
        {"set_chord_window", R"({"ms": 60.5})",
         "invalid args `ms` for command `set_chord_window`: invalid type: floating point `60.5`, expected u32"},
        {"set_theme", R"({"theme": "Dark"})",
         "invalid args `theme` for command `set_theme`: unknown variant `Dark`, expected one of `system`, `light`, "
         "`dark`"},
        {"set_key_clicks", R"({"enabled": "true"})",
         "invalid args `enabled` for command `set_key_clicks`: invalid type: string \"true\", expected a boolean"},
        {"set_feedback", "{}", "command set_feedback missing required key enabled"},
    };
    for (const auto& c : cases) {
        auto result = dispatcher.call(c.command, c.args);
        ASSERT_FALSE(result) << c.command;
        EXPECT_EQ(result.error(), c.error);
    }
    // Checked once after the loop, which is enough: a change by any of the refused calls would
    // still show here.
    EXPECT_EQ(state.get(), Settings{});
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(events.events().empty());
}

TEST_F(SettingsStoreTest, FailedSaveKeepsOldFileAndStillAppliesTheChange) {
    writeFile(toFileText(Settings{}));
    // The user made it read-only.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    kc::testing::LogCapture log;
    auto result = dispatcher.call("set_theme", R"({"theme": "light"})");
    // The command reports the failed save as its own failure, yet the new theme is in the state
    // and is announced. A caller must not take the error to mean that the old value is still in
    // force.
    ASSERT_FALSE(result);
    EXPECT_EQ(state.get().theme, Theme::Light);
    EXPECT_EQ(fileText(), toFileText(Settings{}));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "[ERROR][kestrov_companion_lib::settings] can't save " + pathText(file) + ": Permission denied");
    EXPECT_EQ(events.events().size(), 1u);
}

TEST_F(SettingsStoreTest, AFailedSaveIsReportedAndTheNextChangeSavesAll) {
    // Passes a name, a step that blocks saving, a step that lifts the block, and the error text to
    // expect.
    expectReportedAndSavedByTheNextChange({"read-only file",
                                           [this] {
                                               std::filesystem::permissions(file, std::filesystem::perms::owner_read);
                                               // The file mode lasts by itself, so there is nothing
                                               // to hold. A block that needs an open handle returns
                                               // its owner here instead.
                                               return nullptr;
                                           },
                                           [this] {
                                               std::filesystem::permissions(file,
                                                                            std::filesystem::perms::owner_read |
                                                                                std::filesystem::perms::owner_write);
                                           },
                                           "Permission denied"});
}

// One typo of the user's must not cost every other setting at the next save.
TEST_F(SettingsStoreTest, ADamagedFileIsKeptBesideItBeforeTheFirstSave) {
    // The trailing comma is the only mistake. Column 58 in the notice is the closing brace, where
    // the parser wanted another key.
    const std::string damaged = R"({"keyClicks": true, "chordWindowMs": 90, "theme": "dark",})";
    const std::filesystem::path copy = pathFromText(pathText(file) + ".damaged");
    writeFile(damaged);
    EXPECT_EQ(store.load(), Settings{});
    auto notice = dispatcher.call("settings_notice", "{}");
    ASSERT_TRUE(notice);
    EXPECT_EQ(
        notice->get<std::string>(),
        "The settings file was damaged (key must be a string at line 1 column 58), so the default settings are in "
        "use. The damaged file is kept as " +
            pathText(copy) + " when a setting changes.");
    EXPECT_FALSE(std::filesystem::exists(copy));  // loading never writes

    ASSERT_TRUE(dispatcher.call("set_feedback", R"({"enabled": false})"));
    EXPECT_EQ(readWholeFile(copy).value(), damaged);
    // The saved file is defaults plus the one change. Key clicks and the 90 ms window from the
    // damaged text are not merged in; they survive only in the copy.
    EXPECT_EQ(fileText(), toFileText(Settings{.feedback = false}));
    EXPECT_TRUE(dispatcher.call("settings_notice", "{}").value().is_null());

    // Later saves, and later starts with a sound file, leave the copy alone.
    std::filesystem::remove(copy);
    // The values alternate because setting an unchanged value would not save, and the check would
    // then prove nothing.
    ASSERT_TRUE(dispatcher.call("set_feedback", R"({"enabled": true})"));
    store.load();
    ASSERT_TRUE(dispatcher.call("set_feedback", R"({"enabled": false})"));
    EXPECT_FALSE(std::filesystem::exists(copy));
}

// Where the copy can't be made, the damaged file must stay as it is.
TEST_F(SettingsStoreTest, ADamagedFileThatCantBeKeptIsNotReplaced) {
    // The closing brace is missing, so the text can't be parsed.
    const std::string damaged = R"({"theme": "dark")";
    writeFile(damaged);
    store.load();
    std::filesystem::create_directory(pathFromText(pathText(file) + ".damaged"));  // in the way of the copy
    auto result = dispatcher.call("set_theme", R"({"theme": "light"})");
    ASSERT_FALSE(result);
    // Only the start is compared, since the text after the colon is the reason for the failed copy
    // and may differ between systems.
    EXPECT_TRUE(
        result.error().starts_with("The change holds, but the settings couldn't be saved (can't keep the "
                                   "damaged file as " +
                                   pathText(file) + ".damaged: "))
        << result.error();
    EXPECT_EQ(fileText(), damaged);
}

// A file too large to read, or not a file at all, was replaced by the first
// change with nothing kept: it is moved aside whole.
TEST_F(SettingsStoreTest, WhatCantBeReadAsAFileIsMovedAsideBeforeTheFirstSave) {
    const std::filesystem::path copy = pathFromText(pathText(file) + ".damaged");
    const std::string large = "{\"theme\": \"dark\"}" + std::string(1 << 20, ' ');
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
        std::function<void()> expectKept;
    };
    const Case cases[] = {
        {"too large", [&] { writeFile(large); }, "larger than 1048576 bytes",
         [&] { EXPECT_EQ(readWholeFile(copy).value(), large); }},
        {"a folder",
         [&] {
             std::filesystem::create_directories(file);
             // The temporary stream closes at the end of the statement, so the text is on disk
             // before the load. A folder with something in it shows that the contents move along
             // with it.
             std::ofstream(file / "inside") << "kept";
         },
         "not a regular file", [&] { EXPECT_EQ(readWholeFile(copy / "inside").value(), "kept"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from nothing: remove_all handles both files and folders, and the state
        // goes back to defaults so that the light theme is a real change in the second round too.
        std::filesystem::remove_all(file);
        std::filesystem::remove_all(copy);
        state.set(Settings{});
        c.make();
        store.load();
        EXPECT_EQ(dispatcher.call("settings_notice", "{}").value().get<std::string>(),
                  "The settings file was damaged (" + c.reason +
                      "), so the default settings are in use. The damaged file is kept as " + pathText(copy) +
                      " when a setting changes.");
        ASSERT_TRUE(dispatcher.call("set_theme", R"({"theme": "light"})"));
        c.expectKept();
        EXPECT_EQ(fileText(), toFileText(Settings{.theme = Theme::Light}));
        EXPECT_TRUE(dispatcher.call("settings_notice", "{}").value().is_null());
    }
}

// A kill between the temporary file's creation and its rename leaves it behind.
TEST_F(SettingsStoreTest, TemporaryFilesLeftByAKilledSaveAreRemovedAtStart) {
    const std::filesystem::path folder = file.parent_path();
    // A name is removed only if it fits in full: a dot, the settings file or its damaged copy, 16
    // hexadecimal digits, then .tmp. The other names each miss by one thing, such as no digits, a
    // "g" among them, a further ending or a different base name.
    const std::vector<std::string> ours = {".settings.json.0123456789abcdef.tmp",
                                           ".settings.json.damaged.fedcba9876543210.tmp"};
    const std::vector<std::string> others = {".settings.json.tmp", ".settings.json.0123456789abcdeg.tmp",
                                             ".settings.json.0123456789abcdef.tmp.old",
                                             ".other.json.0123456789abcdef.tmp", "notes.tmp"};
    writeFile(toFileText(Settings{.theme = Theme::Dark}));
    for (const auto& names : {ours, others})
        for (const std::string& name : names) std::ofstream(folder / name) << "{";
    EXPECT_EQ(store.load().theme, Theme::Dark);
    for (const std::string& name : ours) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    for (const std::string& name : others) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_EQ(fileText(), toFileText(Settings{.theme = Theme::Dark}));
}

TEST_F(SettingsStoreTest, ThemeFailureIsAWarning) {
    // Replaces the fixture's consumers as a set; those left empty are simply not called. Only the
    // theme consumer is there, and it fails.
    store.setConsumers({.keyClicks = {},
                        .feedback = {},
                        .trayKeyClicks = {},
                        .windowTheme = [](Theme) -> Status { return failure("no window"); },
                        .lowBatteryNotice = {},
                        .applied = {}});
    kc::testing::LogCapture log;
    // Unlike a failed save, a failed theme leaves the command successful and shows up only as a
    // warning after the change line.
    EXPECT_TRUE(dispatcher.call("set_theme", R"({"theme": "dark"})"));
    EXPECT_THAT(log.lines(), ElementsAre("[INFO][kestrov_companion_lib::settings] theme: dark",
                                         "[WARN][kestrov_companion_lib::settings] can't set the theme: no window"));
}

}  // namespace
}  // namespace kc::settings
