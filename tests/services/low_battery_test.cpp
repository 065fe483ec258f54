/*
 * Feeds runs of made-up battery readings to batteryNotice and compares the notices, text and all,
 * with what each run should say. noticesFor turns each reading into a DeviceState and carries one
 * BatteryLevels through the run, so the order of the readings decides the outcome. The last test
 * drives LowBatteryNotice itself, with a recorder in place of the desktop, to check switching it
 * off and on.
 */
#include "services/low_battery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kc::services {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Reading {
    std::int32_t battery;
    bool charging = false;
    device::ConnectionState connection = device::ConnectionState::Connected;
};

device::DeviceState stateOf(const Reading& reading) {
    device::DeviceState state;
    state.connection = reading.connection;
    device::Status status;
    status.battery = reading.battery;
    status.charging = reading.charging;
    state.status = status;
    return state;
}

// What a run of readings says, one "title | body" a notice.
std::vector<std::string> noticesFor(const std::vector<Reading>& readings) {
    // Lives for the whole run, since it holds which levels have been spoken; a new one for each
    // reading would repeat the notice at 14 right after 15.
    BatteryLevels levels;
    std::vector<std::string> said;
    for (const Reading& reading : readings) {
        if (auto notice = batteryNotice(levels, stateOf(reading))) said.push_back(notice->title + " | " + notice->body);
    }
    return said;
}

const std::string kLow14 = "Kestrov's battery is low | 14 % left. Charge it soon.";
const std::string kLow15 = "Kestrov's battery is low | 15 % left. Charge it soon.";
const std::string kEmpty5 = "Kestrov's battery is nearly empty | 5 % left. Charge it now.";
const std::string kEmpty3 = "Kestrov's battery is nearly empty | 3 % left. Charge it now.";

struct Case {
    const char* name;
    std::vector<Reading> readings;
    std::vector<std::string> said;
};

class BatteryNotices : public ::testing::TestWithParam<Case> {};

TEST_P(BatteryNotices, SayEachLevelOnceUntilCharged) { EXPECT_EQ(noticesFor(GetParam().readings), GetParam().said); }

// In rearmsOnlyAbove20, 15 speaks, 20 is not enough to re-arm, so the second 15 is silent, and
// only after 21 does 14 speak. In firstReadingNearlyEmptySaysOnlyThat, the notice at 3 also uses
// up the low level, so 12 stays silent. A low reading while charging uses up nothing: 14 on the
// charger is silent and 14 off it speaks.
INSTANTIATE_TEST_SUITE_P(
    Levels, BatteryNotices,
    ::testing::Values(
        Case{"fallsThroughBoth", {{40}, {16}, {15}, {14}, {10}, {6}, {5}, {4}, {0}}, {kLow15, kEmpty5}},
        Case{"wobbleAroundALevelSpeaksOnce", {{16}, {15}, {16}, {15}, {17}, {14}}, {kLow15}},
        Case{"rearmsOnlyAbove20", {{15}, {20}, {15}, {21}, {14}}, {kLow15, kLow14}},
        Case{"firstReadingAlreadyLow", {{14}}, {kLow14}},
        Case{"firstReadingNearlyEmptySaysOnlyThat", {{3}, {12}, {2}}, {kEmpty3}},
        Case{"chargingSaysNothingAndNeedsAbove20", {{14, true}, {18, true}, {14}}, {kLow14}},
        Case{"chargedPastTheLevelRearmsBoth", {{5}, {30, true}, {15}, {5}}, {kEmpty5, kLow15, kEmpty5}},
        Case{"noReadingOrNotConnectedSaysNothing",
             {{-1}, {10, false, device::ConnectionState::Searching}, {10, false, device::ConnectionState::NoService}},
             {}},
        Case{"aLostLinkKeepsWhatWasSaid",
             {{14}, {14, false, device::ConnectionState::Searching}, {14}, {5}},
             {kLow14, kEmpty5}}),
    [](const auto& info) { return std::string(info.param.name); });

class RecordingNotifications final : public ports::Notifications {
public:
    void show(const ports::DesktopNotice& notice) override { shown.push_back(notice.id + ": " + notice.title); }
    std::vector<std::string> shown;
};

TEST(LowBatteryNotice, OffSaysNothingAndOnAgainSpeaksAtTheNextReading) {
    RecordingNotifications notifications;
    LowBatteryNotice notice(notifications);
    notice.setEnabled(false);
    notice.deviceStateChanged(stateOf({14}));
    EXPECT_THAT(notifications.shown, IsEmpty());
    notice.setEnabled(true);
    // The 14 seen while off did not count as said, so 13 speaks now; 12 is the same level and adds
    // nothing.
    notice.deviceStateChanged(stateOf({13}));
    notice.deviceStateChanged(stateOf({12}));
    EXPECT_THAT(notifications.shown, ElementsAre("low-battery: Kestrov's battery is low"));
}

}  // namespace
}  // namespace kc::services
