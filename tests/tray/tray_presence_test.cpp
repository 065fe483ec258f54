/*
 * Checks that a tray state is logged and announced only when it differs from the one before, and
 * that the tray_state and quit commands answer through the dispatcher. The events and the log
 * lines are compared as whole lists, so one announcement too many fails a test as surely as a
 * missing one.
 */
#include <gtest/gtest.h>

#include "ports/task_runner.h"
#include "support/log_capture.h"
#include "support/recording_events.h"
#include "tray/tray_presence.h"

namespace kc::tray {
namespace {

class TrayPresenceTest : public ::testing::Test {
protected:
    // Declared first, so capturing starts before the other members exist and ends after they are
    // gone.
    testing::LogCapture logs;
    testing::RecordingEvents events;
    ports::InlineTaskRunner runner;
    commands::Dispatcher dispatcher{runner};
    TrayPresenceStatus status{events};
    std::vector<int> exits;

    void SetUp() override {
        // The exit callback only records the code, so quit can run without ending the test
        // process.
        addTrayCommands(dispatcher, status, [this](int code) { exits.push_back(code); });
    }
    std::vector<std::string> announced() {
        std::vector<std::string> out;
        for (const auto& event : events.events())
            if (event.name == "tray:state") out.push_back(event.payload);
        return out;
    }
};

TEST_F(TrayPresenceTest, OnlyAChangeIsLoggedAndAnnounced) {
    EXPECT_EQ(json::compact(*dispatcher.call("tray_state")), R"({"visible":true})");
    // The status starts out visible, so of the four calls to set only the second and the fourth
    // are changes.
    status.set({.visible = true});
    status.set({.visible = false});
    status.set({.visible = false});
    EXPECT_EQ(json::compact(*dispatcher.call("tray_state")), R"({"visible":false})");
    status.set({.visible = true});
    EXPECT_EQ(announced(), (std::vector<std::string>{R"({"visible":false})", R"({"visible":true})"}));
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                                "[INFO][kestrov_companion_lib::tray] the desktop shows no tray icons: the window "
                                "stays reachable",
                                "[INFO][kestrov_companion_lib::tray] the desktop shows the tray icon again",
                            }));
}

TEST_F(TrayPresenceTest, QuitFromTheWindowLogsAndExitsWithZero) {
    auto quit = dispatcher.call("quit");
    ASSERT_TRUE(quit) << quit.error();
    EXPECT_EQ(exits, (std::vector<int>{0}));
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{"[INFO][kestrov_companion_lib::tray] quit from the window"}));
}

}  // namespace
}  // namespace kc::tray
