#include "ble/link_fixture.h"

namespace kc::testing {
namespace {

// "lastEvent n/state/battery" of a state payload.
std::string summary(const std::string& payload) {
    auto value = json::parse(payload);
    std::string n = "-", state, battery;
    for (const auto& [key, member] : value->members) {
        if (key == "lastEvent" && !member.isNull())
            for (const auto& [k, v] : member.members)
                if (k == "n") n = v.number;
        if (key == "status" && !member.isNull())
            for (const auto& [k, v] : member.members) {
                if (k == "state") state = v.string;
                if (k == "battery") battery = v.number;
            }
    }
    return n + "/" + state + "/" + battery;
}

// A simulated minute of a worn Kestrov in demo mode: every change reaches the
// page once, in the order the device reported it.
TEST_F(LinkTest, AMinuteOfDemoAnnouncesEveryChangeInOrder) {
    startConnected();
    device->startDemo();
    for (int step = 0; step < 600; ++step) {
        clock.advance(std::chrono::milliseconds(100));
        device->runTimers();
        ASSERT_TRUE(eventually([&] {
            auto state = kestrov.state();
            return payloads("kestrov:event").size() == device->eventsSent() && state.status == device->status();
        })) << "step "
            << step;
    }
    std::vector<std::string> summaries;
    for (const std::string& payload : payloads("kestrov:state")) summaries.push_back(summary(payload));
    EXPECT_EQ(summaries, (std::vector<std::string>{
                             "-/ready/87",    "1/ready/87",  "2/ready/87",  "3/ready/87",  "4/ready/87",
                             "5/ready/87",    "6/ready/87",  "7/ready/87",  "7/ready/86",  "7/sleeping/86",
                             "8/sleeping/86", "8/ready/86",  "9/ready/86",  "10/ready/86", "11/ready/86",
                             "12/ready/86",   "13/ready/86", "14/ready/86", "14/ready/85", "15/ready/85",
                         }));
    EXPECT_EQ(connections(), std::vector<std::string>(20, "connected"));
    auto labels = feedback.labels();
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels[0], (ShownLabel{feedback::FeedbackKind::Gesture, "Head shake: wake up"}));
    EXPECT_EQ(labels[1], (ShownLabel{feedback::FeedbackKind::Voice, "\u201Cscroll down\u201D"}));
    // Only the status lines for the sleep and the wake; battery changes write none.
    EXPECT_EQ(linesWith("Kestrov status:").size(), 3u);
}

}  // namespace
}  // namespace kc::testing
