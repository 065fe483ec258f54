/*
 * Checks how Kestrov announces changes to its two records, the state and the settings. A change
 * goes through a function that edits the record; if the result differs from before, the state
 * listeners run in the order they were added and an event then carries the new JSON. The fixture's
 * listeners and its event recorder share one log of calls, which is how the tests prove that
 * order. The last test covers the text line logged for a status.
 */
#include <gtest/gtest.h>

#include "ble/kestrov.h"
#include "support/log_capture.h"
#include "support/recording_events.h"

namespace kc::ble {

using device::ConnectionState;
using device::DeviceEvent;
using device::DeviceState;
using device::DeviceStateListener;
using device::Info;
namespace {

// Records what it saw and when, relative to the events already emitted.
class OrderListener final : public DeviceStateListener {
public:
    // `calls` and `events` are held by reference, so both must outlive the listener. `kestrov` may
    // be null, which skips the check that reads the state back.
    OrderListener(std::string name, std::vector<std::string>& calls, testing::RecordingEvents& events, Kestrov* kestrov)
        : name_(std::move(name)), calls_(calls), events_(events), kestrov_(kestrov) {}
    void deviceStateChanged(const DeviceState& state) override {
        // An entry such as `readiness:noService:0` gives the listener, the connection it was told
        // and the number of events emitted by then.
        calls_.push_back(name_ + ":" + std::string(connectionKey(state.connection)) + ":" +
                         std::to_string(events_.events().size()));
        // The state lock is free while listeners run.
        if (kestrov_) {
            EXPECT_EQ(kestrov_->state(), state);
        }
    }

private:
    std::string name_;
    std::vector<std::string>& calls_;
    testing::RecordingEvents& events_;
    Kestrov* kestrov_;
};

class KestrovTest : public ::testing::Test {
protected:
    testing::RecordingEvents events;
    // The order of these members matters: Kestrov is constructed with `events`, and the listeners
    // take `calls`, `events` and the address of `kestrov`.
    Kestrov kestrov{events};
    std::vector<std::string> calls;
    OrderListener readiness{"readiness", calls, events, &kestrov};
    OrderListener modes{"modes", calls, events, nullptr};

    void SetUp() override {
        kestrov.addStateListener(readiness);
        kestrov.addStateListener(modes);
    }
};

TEST_F(KestrovTest, ARealChangeRunsTheListenersInOrderThenEmits) {
    // Two fields change in one edit, yet each listener runs once and one event goes out.
    kestrov.modify([](DeviceState& s) {
        s.name = "Kestrov";
        s.connection = ConnectionState::NoService;
    });
    // The 0 at the end of both entries shows that no event had been emitted when either listener
    // ran.
    EXPECT_EQ(calls, (std::vector<std::string>{"readiness:noService:0", "modes:noService:0"}));
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0].name, "kestrov:state");
    EXPECT_EQ(events.events()[0].payload,
              R"({"connection":"noService","name":"Kestrov","info":null,"status":null,"lastEvent":null,)"
              R"("commands":false,"updates":false,"slot":null})");
    EXPECT_EQ(events.events()[0].window, "");
}

TEST_F(KestrovTest, AChangeThatChangesNothingIsSilent) {
    // Three ways to end up where the state began: an edit that does nothing, a reset of a fresh
    // object, and setting the connection to the value it already has.
    kestrov.modify([](DeviceState&) {});
    kestrov.reset();
    kestrov.modify([](DeviceState& s) { s.connection = ConnectionState::Searching; });
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(events.events().empty());
}

TEST_F(KestrovTest, ResetClearsStateAndSettingsAnnouncingEachOnce) {
    kestrov.modify([](DeviceState& s) {
        s.connection = ConnectionState::Connected;
        s.status = device::Status{};
    });
    kestrov.modifySettings([](DeviceSettings& s) {
        s.state = SettingsLoadState::Ready;
        s.values["speed"] = 3;
    });
    // Counting from here leaves out the events caused by the setup above.
    auto before = events.events().size();
    kestrov.reset();
    // The second reset finds both records already at their defaults, so the total below is two
    // events and not four.
    kestrov.reset();
    auto all = events.events();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all[before].name, "kestrov:state");
    EXPECT_EQ(all[before + 1].name, "kestrov:settings");
    EXPECT_EQ(all[before + 1].payload, R"({"state":"unavailable","items":[],"values":{}})");
    EXPECT_EQ(kestrov.state(), DeviceState{});
}

TEST(StatusLine, FillsEveryPart) {
    struct Case {
        device::Status status;
        const char* line = nullptr;
    };
    // Empty parts still keep their labels and commas, as in `, , pointer , speech `. Charging,
    // scroll and drag are written only when true, and an unknown battery prints as -1%.
    const Case cases[] = {
        {{55, false, "", "", "", false, false}, "Kestrov status: battery 55%, , pointer , speech "},
        {{-1, true, "ready", "head", "on", true, true},
         "Kestrov status: battery -1% (charging), ready, pointer head, speech on, scroll, drag"},
        {{100, false, "sleeping", "paused", "unavailable", false, true},
         "Kestrov status: battery 100%, sleeping, pointer paused, speech unavailable, drag"},
    };
    for (const Case& c : cases) EXPECT_EQ(statusLine(c.status), c.line);

    testing::LogCapture logs;
    // The middle case is logged because it has each optional part turned on.
    logStatus(cases[1].status);
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_EQ(logs.lines()[0], std::string("[INFO][kestrov_companion_lib::ble::winrt] ") + cases[1].line);
}

}  // namespace
}  // namespace kc::ble
