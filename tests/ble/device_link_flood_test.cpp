// A device that floods its notifications: the link keeps answering the rest
// of the program, keeps every state report, and its queue stays bounded,
// the oldest events giving way with a counted warning.
#include <regex>

#include "ble/link_fixture.h"

namespace kc::testing {
namespace {

class NotificationFloodTest : public LinkTest {
protected:
    static constexpr std::uint32_t kFlood = 20000;

    // Half the flood, a key click and a setting change, the other half and a
    // last event, all from the device's own thread as fast as it can.
    void flood() {
        for (std::uint32_t i = 0; i < kFlood / 2; ++i) device->sendEvent("voice", "flood", std::nullopt);
        ASSERT_TRUE(kestrov.keyClicks().send("drag"));
        ASSERT_TRUE(kestrov.settingsChanges().send("speed", 9));
        for (std::uint32_t i = 0; i < kFlood / 2; ++i) device->sendEvent("voice", "flood", std::nullopt);
        device->sendEvent("voice", "last", std::nullopt);
    }

    void expectAnswered(std::uint32_t before) {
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
        EXPECT_EQ(connection(), device::ConnectionState::Connected);
    }

    struct Counts {
        std::uint64_t handled = 0;
        std::uint64_t dropped = 0;
        std::size_t warnings = 0;
    };

    // Every event is either handled (and announced) or counted as dropped.
    Counts countAfterSettling() {
        settle();
        Counts counts;
        const std::regex counted(
            R"(Kestrov sends events faster than they can be handled: dropped the oldest ([0-9]+))");
        for (const std::string& line : linesWith("faster than they can be handled")) {
            std::smatch match;
            EXPECT_TRUE(std::regex_search(line, match, counted)) << line;
            EXPECT_TRUE(line.starts_with("[WARN][kestrov_companion_lib::ble::winrt] ")) << line;
            if (match.size() > 1) counts.dropped += std::stoull(match[1]);
            ++counts.warnings;
        }
        for (const std::string& payload : payloads("kestrov:event"))
            if (payload.find("\"flood\"") != std::string::npos || payload.find("\"last\"") != std::string::npos)
                ++counts.handled;
        EXPECT_EQ(counts.handled + counts.dropped, kFlood + 1);
        EXPECT_EQ(linesWith("Kestrov voice command: ").size(), counts.handled);
        return counts;
    }
};

// The link thread takes the flood while it comes: how much it keeps up with
// depends on the scheduler, what it keeps and counts does not.
TEST_F(NotificationFloodTest, TheAppStaysResponsiveAndTheQueueBounded) {
    startConnected();
    const std::uint32_t before = device->eventsSent();
    flood();
    expectAnswered(before);
    countAfterSettling();
}

// The whole flood meets a busy link thread: the queue keeps the newest events
// besides the click and the setting, and one warning counts all the rest.
TEST_F(NotificationFloodTest, AFloodWhileTheLinkIsBusyGivesOneWarning) {
    startConnected();
    feedback.hold();
    device->sendEvent("gesture", std::nullopt, "wake");
    feedback.waitUntilHolding();
    const std::uint32_t before = device->eventsSent();
    flood();
    device->flush();
    feedback.release();
    expectAnswered(before);

    Counts counts = countAfterSettling();
    EXPECT_EQ(counts.handled, ble::kMaxQueuedMessages - 2);
    EXPECT_EQ(counts.warnings, 1U);
}

}  // namespace
}  // namespace kc::testing
