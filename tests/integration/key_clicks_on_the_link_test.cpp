// Key clicks end to end: a chord typed on a (fake) keyboard reaches the
// simulated Kestrov through the real link thread, and its label shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ble/link_fixture.h"
#include "keyclicks/fake_keyboard.h"
#include "keyclicks/key_clicks.h"

namespace kc::testing {
namespace {

namespace input = ports::input;

constexpr std::uint16_t kKeyA = 30, kKeyS = 31;

class KeyClicksOnTheLinkTest : public LinkTest {
protected:
    Journal journal;
    FakeKeyboardSource source{clock, journal};
    FakeVirtualKeyboard keyboard{journal};
    std::unique_ptr<keyclicks::KeyClicks> keyClicks;

    void SetUp() override {
        keyClicks =
            std::make_unique<keyclicks::KeyClicks>(keyclicks::KeyClicksPorts{source, keyboard, clock, {}}, feedback);
        keyClicks->clickActions().setKeyClickSink(
            [this](std::string_view command) { return kestrov.keyClicks().send(std::string(command)); });
        kestrov.addStateListener(keyClicks->clickActions());
        keyClicks->applyKeyClicks(50, true);
        source.settle();
    }
    void type(std::uint16_t code, std::int32_t value) {
        source.type(code, value);
        source.settle();
    }
    std::vector<std::string> commandsReceived() { return device->writes(std::string(device::uuid::command)); }
    int keyEventsPassedOn() {
        int count = 0;
        for (const ports::InputEvent& event : keyboard.written()) count += event.type == input::kKey;
        return count;
    }
};

TEST_F(KeyClicksOnTheLinkTest, ChordBecomesOneDeviceCommandAndOneLabel) {
    startConnected();
    ASSERT_TRUE(eventually([&] { return source.grabbed(); }));

    type(kKeyA, input::kPress);
    type(kKeyS, input::kPress);
    type(kKeyS, input::kRelease);
    type(kKeyA, input::kRelease);

    ASSERT_TRUE(eventually([&] { return !commandsReceived().empty(); }));
    EXPECT_THAT(commandsReceived(), ::testing::ElementsAre(R"({"cmd":"click"})"));
    EXPECT_THAT(feedback.labels(), ::testing::Contains(ShownLabel{feedback::FeedbackKind::KeyClick, "Left click"}));
    EXPECT_EQ(keyEventsPassedOn(), 0);  // the chord's keys never reach the system
}

TEST_F(KeyClicksOnTheLinkTest, KeyboardsAreTakenOnlyWhileTheKestrovIsReady) {
    EXPECT_FALSE(source.grabbed()) << "no Kestrov yet";
    startConnected();
    ASSERT_TRUE(eventually([&] { return source.grabbed(); }));
    device::Status sleeping = device->status();
    sleeping.state = "sleeping";
    device->setStatus(sleeping);
    ASSERT_TRUE(eventually([&] { return !source.grabbed(); }));

    // Typed straight to the system: nothing passes through us, nothing is sent.
    type(kKeyA, input::kPress);
    type(kKeyS, input::kPress);
    type(kKeyS, input::kRelease);
    type(kKeyA, input::kRelease);
    EXPECT_EQ(keyEventsPassedOn(), 0);
    EXPECT_TRUE(commandsReceived().empty());
}

TEST_F(KeyClicksOnTheLinkTest, ReadinessFollowsTheDevicesStatusWithOneLineEachWay) {
    startConnected();
    // The keyboards themselves, not the readiness flag: the Key clicks thread
    // acts on the flag later, and a flag back before it looked is no change.
    ASSERT_TRUE(eventually([&] { return source.grabbed(); }));
    device::Status status = device->status();
    status.state = "sleeping";
    device->setStatus(status);
    ASSERT_TRUE(eventually([&] { return !source.grabbed(); }));
    status.battery -= 1;  // another sleeping status: no new line
    device->setStatus(status);
    status.state = "ready";
    device->setStatus(status);
    // On connecting and back from sleep, each once the keyboards are taken again.
    ASSERT_TRUE(eventually([&] { return linesWith("key clicks: active").size() == 2u; }));
    EXPECT_EQ(linesWith("key clicks: paused (Kestrov not Ready)").size(), 1u);
}

TEST_F(KeyClicksOnTheLinkTest, ReadinessChangesAreSilentWithKeyClicksOff) {
    keyClicks->applyKeyClicks(50, false);
    source.settle();
    startConnected();
    device::Status status = device->status();
    status.state = "sleeping";
    device->setStatus(status);
    ASSERT_TRUE(eventually([&] { return kestrov.state().status->state == "sleeping"; }));
    EXPECT_TRUE(linesWith("key clicks: active").empty());
    EXPECT_TRUE(linesWith("key clicks: paused").empty());
}

}  // namespace
}  // namespace kc::testing
