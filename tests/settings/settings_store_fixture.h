/*
 * Sets up a SettingsStore on a file in a temporary folder, with the real settings commands
 * registered on a Dispatcher and consumers that note their calls as text in applied. Tests change
 * settings through dispatcher or store and then look at the file and the notice.
 * expectReportedAndSavedByTheNextChange runs the whole course of a failed save, with the fault
 * supplied by the caller.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/files.h"
#include "settings/settings_commands.h"
#include "settings/settings_store.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace kc::settings::testing {

class SettingsStoreTest : public ::testing::Test {
protected:
    kc::testing::TempDir dir;
    std::filesystem::path file = dir.path() / kc::testing::kNonAsciiFolder / "app" / "settings.json";
    kc::testing::RecordingEvents events;
    SettingsState state;
    // Declared after state, file and events because it is built from them; members are constructed
    // in this order.
    SettingsStore store{state, file, events};
    ports::InlineTaskRunner runner;
    commands::Dispatcher dispatcher{runner};
    std::vector<std::string> applied;

    void SetUp() override {
        addSettingsCommands(dispatcher, store);
        store.setConsumers({
            .keyClicks =
                [this](bool on, std::uint32_t ms) {
                    // to_string writes a bool as 0 or 1, so on with 50 ms reads keyClicks 1 50.
                    applied.push_back("keyClicks " + std::to_string(on) + " " + std::to_string(ms));
                },
            .feedback =
                [this](bool on, std::uint32_t ms) {
                    applied.push_back("feedback " + std::to_string(on) + " " + std::to_string(ms));
                },
            .trayKeyClicks = [this](bool on) { applied.push_back("tray " + std::to_string(on)); },
            .windowTheme = [this](Theme t) -> Status {
                applied.push_back("theme " + std::string(themeKey(t)));
                return success();
            },
            .lowBatteryNotice = {},
            .applied = {},
        });
    }

    void writeFile(const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        // Binary keeps line endings as given, so a test decides every byte.
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string fileText() { return readWholeFile(file).value(); }

    // A change the file didn't take is lost at the next start: the page must
    // not hear "done", and the next change must save every value again.
    struct FailedSave {
        const char* name;
        std::function<std::shared_ptr<void>()> fault;  // the fault lasts as long as what it returns
        std::function<void()> heal;
        std::string reason;
    };
    void expectReportedAndSavedByTheNextChange(const FailedSave& c) {
        state.set(Settings{});
        writeFile(toFileText(Settings{}));
        {
            // Released at the end of this block, so the file check after it runs without the
            // fault.
            auto fault = c.fault();
            auto failed = dispatcher.call("set_theme", R"({"theme": "dark"})");
            ASSERT_FALSE(failed) << c.name;
            EXPECT_EQ(failed.error(), "The change holds, but the settings couldn't be saved (" + c.reason +
                                          "); the next change tries again.")
                << c.name;
            EXPECT_EQ(dispatcher.call("settings_notice", "{}").value(), failed.error()) << c.name;
            // Saving the same value again is no change, and no news.
            EXPECT_TRUE(dispatcher.call("set_theme", R"({"theme": "dark"})")) << c.name;
        }
        // The failed save must not have touched the old contents, which still hold the defaults.
        EXPECT_EQ(fileText(), toFileText(Settings{})) << c.name;
        c.heal();
        // Changes another setting on purpose: Dark can reach the file only if this save writes all
        // values, the refused one included.
        auto saved = dispatcher.call("set_key_clicks", R"({"enabled": true})");
        ASSERT_TRUE(saved) << c.name;
        EXPECT_EQ(fileText(), toFileText(Settings{.keyClicks = true, .theme = Theme::Dark})) << c.name;
        EXPECT_TRUE(dispatcher.call("settings_notice", "{}").value().is_null()) << c.name;
    }
};

}  // namespace kc::settings::testing
