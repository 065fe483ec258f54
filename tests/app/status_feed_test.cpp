/*
 * Checks which changes the status feed passes on to the remote side. Device changes reach it
 * through the state listener, settings changes through settingsApplied, and RecordingRemote keeps
 * each published status as one line of text. The feed must be registered as a listener before the
 * first modify.
 */
#include "app/status_feed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_events.h"

namespace kc::app {
namespace {

class RecordingRemote final : public ports::RemoteControl {
public:
    Status serve(ports::RemoteHandlers) override { return success(); }
    // Stored as text, so the comparison sees just what statusLine prints.
    void statusChanged(const ports::AppStatus& status) override { seen.push_back(statusLine(status)); }
    std::vector<std::string> seen;
};

TEST(StatusFeed, EveryRealChangeOfDeviceOrSettingsIsPublishedOnce) {
    kc::testing::RecordingEvents events;
    ble::Kestrov kestrov(events);
    settings::SettingsState settings;
    RecordingRemote remote;
    StatusFeed feed(remote, kestrov, settings);
    kestrov.addStateListener(feed);

    kestrov.modify([](device::DeviceState& s) { s.connection = device::ConnectionState::Connected; });
    kestrov.modify([](device::DeviceState& s) { s.status = device::Status{50, false, "ready", "", "", false, false}; });
    // Only what the status shows counts: the pointer mode isn't in it.
    kestrov.modify([](device::DeviceState& s) { s.status->pointer = "head"; });
    settings::Settings on;
    on.keyClicks = true;
    // The stored settings change before the feed is told of them. The second call brings the same
    // settings and must publish nothing, which leaves three lines for five notifications.
    settings.set(on);
    feed.settingsApplied(on);
    feed.settingsApplied(on);
    EXPECT_THAT(remote.seen, ::testing::ElementsAre("Kestrov connected; key clicks off",
                                                    "Kestrov connected, 50 %, ready; key clicks off",
                                                    "Kestrov connected, 50 %, ready; key clicks on"));
    EXPECT_EQ(statusLine(feed.current()), "Kestrov connected, 50 %, ready; key clicks on");
}

}  // namespace
}  // namespace kc::app
