// A device that floods its notifications: the link keeps answering the rest
// of the program, keeps every state report, and its queue stays bounded,
// the oldest events giving way with a counted warning.
#include <regex>

#include "ble/link_fixture.h"

namespace kc::testing {

using device::ConnectionState;
using device::DeviceEvent;
using device::DeviceState;
using device::DeviceStateListener;
using device::Info;
namespace uuid = device::uuid;
namespace {

namespace uuid = device::uuid;

class NotificationFloodTest : public LinkTest {};

TEST_F(NotificationFloodTest, TheAppStaysResponsiveAndTheQueueBounded) {
    startConnected();
    const std::uint32_t before = device->eventsSent();
    constexpr std::uint32_t kFlood = 20000;
    // Made on the device's own thread, in this order, as fast as it can.
    for (std::uint32_t i = 0; i < kFlood / 2; ++i) device->sendEvent("voice", "flood", std::nullopt);
    // A key click and a setting change in the middle of it are answered.
    ASSERT_TRUE(kestrov.keyClicks().send("drag"));
    ASSERT_TRUE(kestrov.settingsChanges().send("speed", 9));
    for (std::uint32_t i = 0; i < kFlood / 2; ++i) device->sendEvent("voice", "flood", std::nullopt);
    device->sendEvent("voice", "last", std::nullopt);

    ASSERT_TRUE(eventually([&] {
        auto state = kestrov.state();
        return state.lastEvent && state.lastEvent->text == "last";
    }));
    ASSERT_TRUE(eventually([&] {
        auto values = kestrov.settings().values;
        return kestrov.state().status->drag && values.at("speed") == 9;
    }));
    EXPECT_EQ(kestrov.state().lastEvent->n, before + kFlood + 1);
    EXPECT_LE(link->mostQueued(), ble::kMaxQueuedMessages);

    // Every event is either handled (and announced) or counted as dropped.
    settle();
    std::uint64_t dropped = 0;
    const std::regex counted(R"(Kestrov sends events faster than they can be handled: dropped the oldest ([0-9]+))");
    for (const std::string& line : linesWith("faster than they can be handled")) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(line, match, counted)) << line;
        dropped += std::stoull(match[1]);
        EXPECT_TRUE(line.starts_with("[WARN][kestrov_companion_lib::ble::winrt] ")) << line;
    }
    std::uint64_t handled = 0;
    for (const std::string& payload : payloads("kestrov:event"))
        if (payload.find("\"flood\"") != std::string::npos || payload.find("\"last\"") != std::string::npos) ++handled;
    EXPECT_EQ(handled + dropped, kFlood + 1);
    EXPECT_EQ(linesWith("Kestrov voice command: ").size(), handled);
    // At most one warning per burst or per so many drops: the log stays small too.
    EXPECT_LE(linesWith("faster than they can be handled").size(), 1 + dropped / ble::kDropReportEvery + 1);
    EXPECT_EQ(connection(), device::ConnectionState::Connected);
}

}  // namespace
}  // namespace kc::testing
