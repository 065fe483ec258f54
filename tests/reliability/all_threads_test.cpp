// Every thread of the running app at once, as ThreadSanitizer should see
// them: the link thread with the simulated Kestrov in demo mode, the Key
// clicks thread over a fake keyboard, the feedback thread with its label
// window, and the worker pool reading the shared records and sending
// setting changes, while the link drops and comes back.
#include <gtest/gtest.h>

#include <atomic>

#include "ble/device_commands.h"
#include "ble/link_fixture.h"
#include "bridge/worker_pool.h"
#include "commands/dispatcher.h"
#include "feedback/fake_overlay_window.h"
#include "feedback/feedback.h"
#include "keyclicks/fake_keyboard.h"
#include "keyclicks/key_clicks.h"

namespace kc::testing {
namespace {

namespace input = ports::input;
using namespace std::chrono_literals;

constexpr std::uint16_t kKeyA = 30, kKeyS = 31;

// Members are built from top to bottom, so journal exists before the source and keyboard that take
// it, and labels before the KeyClicks object that SetUp builds on it.
class AllThreadsTest : public LinkTest {
protected:
    Journal journal;
    FakeKeyboardSource source{clock, journal};
    FakeVirtualKeyboard keyboard{journal};
    FakeOverlayWindow window;
    ports::PlainThreadStarter threads;
    feedback::Feedback labels{events, clock};
    std::unique_ptr<keyclicks::KeyClicks> keyClicks;
    ports::InlineTaskRunner runner;
    commands::Dispatcher dispatcher{runner};

    void SetUp() override {
        labels.attach(window, threads);
        labels.applyFeedback(true, 1000);
        keyClicks =
            std::make_unique<keyclicks::KeyClicks>(keyclicks::KeyClicksPorts{source, keyboard, clock, {}}, labels);
        // The sink hands each click command to kestrov's key click channel, copied into a string
        // because the view need not outlive the call.
        keyClicks->clickActions().setKeyClickSink(
            [this](std::string_view command) { return kestrov.keyClicks().send(std::string(command)); });
        // Both listeners are registered before the link starts, so they hear of the first
        // connection too.
        kestrov.addStateListener(keyClicks->clickActions());
        kestrov.addStateListener(labels);
        keyClicks->applyKeyClicks(50, true);
        source.settle();
        ble::addDeviceCommands(dispatcher, kestrov);
        device = addKestrov();
        link = std::make_unique<ble::link::DeviceLink>(ble::link::LinkParts{kestrov, central, clock, &labels, nullptr});
        ASSERT_TRUE(link->start());
        ASSERT_TRUE(eventually([&] { return connection() == device::ConnectionState::Connected; }));
    }
    // The link stops first because state changes reach keyClicks as a listener; freeing keyClicks
    // under a running link would leave a dangling listener.
    void TearDown() override {
        if (link) link->stop();
        link.reset();
        keyClicks.reset();
    }
    void type(std::uint16_t code, std::int32_t value) {
        source.type(code, value);
        source.settle();
    }
};

TEST_F(AllThreadsTest, LinkKeyClicksFeedbackAndWorkersRunTogether) {
    device->startDemo();
    std::atomic<int> tasksDone{0};
    int posted = 0;
    {
        bridge::WorkerPool workers(2);
        for (int round = 0; round < 300; ++round) {
            type(kKeyA, input::kPress);
            type(kKeyS, input::kPress);
            type(kKeyS, input::kRelease);
            type(kKeyA, input::kRelease);
            clock.advance(200ms);
            device->runTimers();
            workers.post([&, round] {
                auto state = dispatcher.call("kestrov_state");
                auto settings = kestrov.settings();
                // Refused while the device is away between its drops; the threads are the point here.
                if (!settings.items.empty())
                    (void)dispatcher.call("kestrov_set_setting", R"({"key":")" + settings.items[0].key +
                                                                     R"(","value":)" + std::to_string(round % 2) + "}");
                (void)kestrov.updateState().snapshot();
                (void)labels.view();
                ++tasksDone;
            });
            ++posted;
            if (round % 50 == 25) device->disconnect();
            if (round % 50 == 26) device->reconnect();
        }
        ASSERT_TRUE(eventually([&] { return tasksDone.load() == posted; }));
    }
    EXPECT_FALSE(device->writes(std::string(device::uuid::command)).empty());
    EXPECT_FALSE(payloads("feedback:view").empty());
    EXPECT_GT(window.readCount(), 0);
}

}  // namespace
}  // namespace kc::testing
