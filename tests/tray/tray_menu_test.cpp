/*
 * Drives TrayMenu through a fake icon that stores the definition and the handlers passed to show,
 * so a test plays the desktop by calling onMenuItem and onActivate itself. The settings store
 * writes to a temporary folder and reports to the recording sink, which lets one click be checked
 * in the state, the tick, the event, the log and the file. Build has to come before the handlers
 * are used, because show is what fills them in.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/log_capture.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"
#include "tray/tray_menu.h"

namespace kc::tray {
namespace {

using ::testing::ElementsAre;

class FakeTrayIcon final : public ports::TrayIcon {
public:
    Status show(const ports::TrayDefinition& definition, ports::TrayHandlers handlers) override {
        // Returns before anything is stored, so a failed show leaves definition and handlers as
        // they were.
        if (fails) return failure("no tray here");
        shown = definition;
        this->handlers = std::move(handlers);
        return success();
    }
    void setChecked(std::string_view id, bool checked) override {
        ticks.push_back(std::string(id) + "=" + (checked ? "on" : "off"));
    }

    bool fails = false;
    ports::TrayDefinition shown;
    ports::TrayHandlers handlers;
    std::vector<std::string> ticks;
};

// Members are built from top to bottom and destroyed in reverse. The store uses state, dir and
// events, and the menu uses icon and store, so each must stay below what it is given.
class TrayMenuTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::RecordingEvents events;
    settings::SettingsState state;
    settings::SettingsStore store{state, dir / "settings.json", events};
    FakeTrayIcon icon;
    std::vector<std::string> actions;
    TrayMenu menu{icon,
                  store,
                  {.showMainWindow = [this] { actions.emplace_back("show"); },
                   .exit = [this](int status) { actions.push_back("exit " + std::to_string(status)); }}};
};

TEST_F(TrayMenuTest, BuildsTheMenuInOrder) {
    ASSERT_TRUE(menu.build());
    EXPECT_EQ(icon.shown.title, "Kestrov Companion");
    std::vector<std::string> rows;
    for (const auto& item : icon.shown.items) rows.push_back(item.id + ":" + item.text);
    EXPECT_THAT(rows, ElementsAre("open:Open Kestrov Companion", ":", "keyclicks:Key clicks", ":", "quit:Quit"));
    EXPECT_EQ(icon.shown.items[2].kind, ports::TrayItemKind::Check);
    EXPECT_EQ(icon.shown.items[1].kind, ports::TrayItemKind::Separator);
}

TEST_F(TrayMenuTest, TicksOnlyOnceBuilt) {
    // Before build there is no item to tick, so this call must not reach the icon; only the second
    // one leaves a record.
    menu.setKeyClicks(true);
    EXPECT_TRUE(icon.ticks.empty());
    ASSERT_TRUE(menu.build());
    menu.setKeyClicks(true);
    EXPECT_THAT(icon.ticks, ElementsAre("keyclicks=on"));
}

TEST_F(TrayMenuTest, KeyClicksTogglesTheStoredSetting) {
    ASSERT_TRUE(menu.build());
    // Capturing starts after build, so the exact list below holds only what the clicks log.
    testing::LogCapture log;
    icon.handlers.onMenuItem("keyclicks");
    EXPECT_TRUE(state.get().keyClicks);
    icon.handlers.onMenuItem("keyclicks");
    EXPECT_FALSE(state.get().keyClicks);

    EXPECT_THAT(icon.ticks, ElementsAre("keyclicks=on", "keyclicks=off"));
    auto sent = events.events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "settings:changed");
    // The event carries compact JSON, without a space after the colon; the file checked below has
    // one.
    EXPECT_NE(sent[0].payload.find("\"keyClicks\":true"), std::string::npos);
    EXPECT_THAT(log.lines(), ElementsAre("[INFO][kestrov_companion_lib::settings] key clicks: on",
                                         "[INFO][kestrov_companion_lib::settings] key clicks: off"));
    std::ifstream file(dir / "settings.json");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(text.find("\"keyClicks\": false"), std::string::npos);
}

TEST_F(TrayMenuTest, OpenQuitActivateAndUnknownItems) {
    ASSERT_TRUE(menu.build());
    testing::LogCapture log;
    icon.handlers.onMenuItem("open");
    icon.handlers.onActivate();
    // An id the menu doesn't know does nothing: four calls, three actions.
    icon.handlers.onMenuItem("nothing");
    icon.handlers.onMenuItem("quit");
    EXPECT_THAT(actions, ElementsAre("show", "show", "exit 0"));
    EXPECT_THAT(log.lines(), ElementsAre("[INFO][kestrov_companion_lib::tray] quit from the tray menu"));
}

TEST_F(TrayMenuTest, AFailedIconFailsTheBuild) {
    icon.fails = true;
    Status built = menu.build();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message, "no tray here");
    menu.setKeyClicks(true);
    EXPECT_TRUE(icon.ticks.empty());
}

}  // namespace
}  // namespace kc::tray
