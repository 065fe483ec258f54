/*
 * Drives ClickActions directly, with a recording feedback shower and a sink that plays the link to
 * Kestrov. The sending tests follow a command into three places: the sink's queue, the log and the
 * shown labels. The readiness tests feed device states to updateReadiness and watch the shared
 * flags, the log and a count of wake calls. Where a LogCapture is created marks which steps its
 * log check covers.
 */
#include "keyclicks/click_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace kc::keyclicks {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RecordingFeedback final : public feedback::FeedbackShower {
public:
    std::vector<std::string> shown;
    void showFeedback(feedback::FeedbackKind kind, std::string text) override {
        shown.push_back(std::string(feedback::kindName(kind)) + " " + text);
    }
};

class ClickActionsTest : public ::testing::Test {
protected:
    KeyClicksFlags flags;
    RecordingFeedback feedback;
    // Writes readiness into flags and labels into feedback, so it must stay declared after both:
    // members are destroyed in reverse order.
    ClickActions actions{flags, feedback};
    std::vector<std::string> queued;

    // The sink's return value tells ClickActions whether the command was taken; accepts = false
    // plays a link that refuses it. The lambda outlives this call, so accepts is captured by
    // value.
    void connect(bool accepts = true) {
        actions.setKeyClickSink([this, accepts](std::string_view command) {
            if (accepts) queued.emplace_back(command);
            return accepts;
        });
    }
};

TEST_F(ClickActionsTest, SentCommandIsLoggedAndShowsItsLabel) {
    struct Case {
        const char* command;
        const char* label;  // nullptr: none
    } cases[] = {
        {"click", "Left click"}, {"middle", "Middle click"}, {"right", "Right click"}, {"double", "Double click"},
        {"drag", nullptr},       {"center", "Center"},       {"scroll", nullptr},      {"switchApp", "Switch window"},
        {"paste", "Paste"},      {"copy", "Copy"},           {"cut", "Cut"},           {"selectAll", "Select all"},
    };
    connect();
    for (const Case& c : cases) {
        testing::LogCapture log;
        // The labels are cleared for each case while queued keeps growing, because its size is
        // checked once after the loop.
        feedback.shown.clear();
        actions.sendClick(c.command);
        EXPECT_THAT(log.lines(),
                    ElementsAre(std::string("[INFO][kestrov_companion_lib::keyclicks::hook] key click: ") + c.command));
        // A command without a label, such as drag, must still be sent and logged; just the
        // feedback stays empty.
        if (c.label)
            EXPECT_THAT(feedback.shown, ElementsAre(std::string("keyClick ") + c.label)) << c.command;
        else
            EXPECT_THAT(feedback.shown, IsEmpty()) << c.command;
    }
    EXPECT_EQ(queued.size(), std::size(cases));
    EXPECT_EQ(queued.front(), "click");
    EXPECT_EQ(queued.back(), "selectAll");
}

TEST_F(ClickActionsTest, NotSentWithoutSinkOrWhenTheLinkIsGone) {
    const char* warning =
        "[WARN][kestrov_companion_lib::keyclicks::hook] key clicks: click not sent (Kestrov not connected)";
    {
        testing::LogCapture log;
        actions.sendClick("click");
        EXPECT_THAT(log.lines(), ElementsAre(warning));
    }
    {
        connect(false);
        testing::LogCapture log;
        actions.sendClick("click");
        EXPECT_THAT(log.lines(), ElementsAre(warning));
    }
    {
        // A working sink is set first, so if nullptr failed to remove it, "click" would land in
        // queued and the last check would fail.
        connect();
        actions.setKeyClickSink(nullptr);
        testing::LogCapture log;
        actions.sendClick("click");
        EXPECT_THAT(log.lines(), ElementsAre(warning));
    }
    EXPECT_THAT(feedback.shown, IsEmpty());
    EXPECT_THAT(queued, IsEmpty());
}

// The defaults describe a Kestrov that counts as ready when state is "ready"; each argument lets a
// test spoil one condition.
device::DeviceState withStatus(std::string state, bool commands = true,
                               device::ConnectionState connection = device::ConnectionState::Connected) {
    device::DeviceState device;
    device.connection = connection;
    device.commands = commands;
    device.status = device::Status{};
    device.status->state = std::move(state);
    return device;
}

// "active" is the Key clicks thread's line, written once the keyboards are taken.
TEST_F(ClickActionsTest, ReadinessLogsThePauseAndWakesTheThreadOnRealChangesOnly) {
    int wakes = 0;
    ClickActions waking(flags, feedback, [&] { ++wakes; });
    flags.keyClicksEnabled = true;
    // This first change from not ready makes wake number one and comes before the log capture.
    waking.updateReadiness(withStatus("ready"));
    testing::LogCapture log;
    waking.updateReadiness(withStatus("ready"));
    waking.updateReadiness(withStatus("sleeping"));
    EXPECT_FALSE(flags.deviceReady);
    // "sleeping" to "standby" is still not ready, so it neither wakes nor logs a second pause.
    waking.updateReadiness(withStatus("standby"));
    waking.updateReadiness(withStatus("ready"));
    EXPECT_TRUE(flags.deviceReady);
    // The wakes are the first ready, the sleeping and the last ready; the repeated ready and the
    // standby add none.
    EXPECT_EQ(wakes, 3);
    EXPECT_THAT(log.lines(),
                ElementsAre("[INFO][kestrov_companion_lib::keyclicks] key clicks: paused (Kestrov not Ready)"));
}

TEST_F(ClickActionsTest, ReadinessFollowsSilentlyWhileKeyClicksAreOff) {
    // keyClicksEnabled is left at its default here, unlike in the test above, so the flag must
    // move without a pause line.
    testing::LogCapture log;
    actions.updateReadiness(withStatus("ready"));
    EXPECT_TRUE(flags.deviceReady);
    actions.updateReadiness(withStatus("sleeping"));
    EXPECT_FALSE(flags.deviceReady);
    actions.updateReadiness(withStatus("ready"));
    EXPECT_TRUE(flags.deviceReady);
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(ClickActionsTest, ReadyOnlyWhenConnectedWithCommandsAndStatusReady) {
    device::DeviceState noStatus = withStatus("ready");
    noStatus.status.reset();
    struct Case {
        const char* name = nullptr;
        device::DeviceState state;
        bool ready = false;
    } cases[] = {
        {"ready", withStatus("ready"), true},
        {"no commands (older firmware)", withStatus("ready", false), false},
        {"no status yet", noStatus, false},
        {"other case", withStatus("Ready"), false},
        {"trailing space", withStatus("ready "), false},
        {"link lost", device::DeviceState{}, false},
        {"incompatible", withStatus("ready", true, device::ConnectionState::Incompatible), false},
    };
    for (const Case& c : cases) {
        // Starting from the opposite value makes a call that does nothing fail: "link lost" begins
        // as true and must end as false.
        flags.deviceReady = !c.ready;
        actions.updateReadiness(c.state);
        EXPECT_EQ(flags.deviceReady.load(), c.ready) << c.name;
    }
}

}  // namespace
}  // namespace kc::keyclicks
