// The device link over the Windows central, with the seam faked: a Kestrov
// whose Companion service goes away while it stays connected.
#include <gtest/gtest.h>

#include <thread>

#include "ble/kestrov.h"
#include "ble/link/device_link.h"
#include "device/companion_service.h"
#include "platform/windows/ble/fake_le.h"
#include "platform/windows/ble/windows_central.h"
#include "support/log_capture.h"
#include "support/recording_events.h"

namespace kc::testing::winble {
namespace {

namespace uuid = device::uuid;
using device::ConnectionState;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A Companion service with the three required characteristics.
std::shared_ptr<FakeService> companionService(std::uint16_t handle) {
    // The handle is the caller's choice because a service with the same UUID but another handle
    // stands for a restarted server: the tests use 12 first and 40 afterwards.
    auto service = std::make_shared<FakeService>(std::string(uuid::service), handle);
    service->add(std::string(uuid::info))->readAnswer = bytes(R"({"protocol":1,"firmware":"2.1.0","id":"K-1"})");
    service->add(std::string(uuid::status))->readAnswer =
        bytes(R"({"battery":80,"state":"ready","pointer":"head","speech":"on"})");
    // The event characteristic keeps the default read answer, which is empty.
    service->add(std::string(uuid::event));
    return service;
}

// The link is given kestrov, central and clock, so it is declared after them and is destroyed
// before them. The central in turn needs system and clock to be constructed first.
class LinkOverSeamTest : public ::testing::Test {
protected:
    ManualClock clock;
    LogCapture logs;
    RecordingEvents events;
    ble::Kestrov kestrov{events};
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    std::shared_ptr<FakeDevice> fake = std::make_shared<FakeDevice>();
    WindowsCentral central{system, clock};
    std::unique_ptr<ble::link::DeviceLink> link;

    void SetUp() override {
        system->listAnswer = std::vector<LeEntry>{{"Kestrov", "dev:1"}};
        system->devices["dev:1"] = fake;
        std::lock_guard lock(fake->mutex);
        // Replaces the whole list. The field is public and services() reads it under this mutex,
        // so the lock is taken by hand.
        fake->listed = {companionService(12)};
    }
    // Ends the link while everything it was given still exists, also when an assertion left the
    // test early.
    void TearDown() override { link.reset(); }

    // Virtual time moves a second at a time, so the search pauses pass.
    bool driveUntil(const std::function<bool()>& condition) {
        // This limit is real time, unlike the virtual clock, so a state that is never reached
        // fails the test and doesn't hang it.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (condition()) return true;
            // The clock moves only when someone is found sleeping on it, so it doesn't run ahead
            // while the link is busy. A sleep of 30 virtual seconds takes 30 passes.
            if (clock.sleeperDeadline(std::chrono::milliseconds(50))) clock.advance(std::chrono::seconds(1));
        }
        // The condition may have come true during the last pass, so it gets one more look.
        return condition();
    }
    bool reaches(ConnectionState wanted) {
        return driveUntil([&] { return kestrov.state().connection == wanted; });
    }
    bool logged(const std::string& line) {
        for (const std::string& text : logs.lines())
            if (text.find(line) != std::string::npos) return true;
        return false;
    }
};

TEST_F(LinkOverSeamTest, ACompanionServiceThatGoesAwayWhileConnectedEndsTheLinkAndIsOpenedAgain) {
    link = std::make_unique<ble::link::DeviceLink>(ble::link::LinkParts{kestrov, central, clock});
    ASSERT_TRUE(link->start());
    ASSERT_TRUE(reaches(ConnectionState::Connected));
    EXPECT_EQ(fake->servicesChanged.count(), 1U);

    {
        std::lock_guard lock(fake->mutex);
        fake->listed = {companionService(40)};  // the device's GATT server restarted
    }
    // Fired after the lock is released: a handler that lists the services on this thread would
    // lock the same mutex again and deadlock.
    fake->servicesChanged.fire();
    // The log line is awaited first because the state may still be Connected from the first
    // opening, and the next check would then pass without any reopening.
    ASSERT_TRUE(driveUntil([&] { return logged("Kestrov link: the Companion service went away"); }));
    ASSERT_TRUE(reaches(ConnectionState::Connected));
    // Two openings need at least two uncached listings. More are allowed, since checking whether
    // the service is still there may list as well.
    EXPECT_GE(fake->uncachedListings, 2);
}

TEST_F(LinkOverSeamTest, WindowsReportingTheDeviceDisconnectedEndsTheLink) {
    link = std::make_unique<ble::link::DeviceLink>(ble::link::LinkParts{kestrov, central, clock});
    ASSERT_TRUE(link->start());
    ASSERT_TRUE(reaches(ConnectionState::Connected));
    // The answer changes before the event fires, so code that asks connected() in response already
    // hears false.
    fake->setConnected(false);
    fake->connectionChanged.fire(false);
    ASSERT_TRUE(driveUntil([&] { return logged("Kestrov disconnected, looking again"); }));
    EXPECT_EQ(kestrov.state().connection, ConnectionState::Searching);
    // A plain disconnection must not be logged as a fault of the link, which is what the other
    // test looks for with this prefix.
    EXPECT_FALSE(logged("Kestrov link:"));
}

TEST_F(LinkOverSeamTest, BluetoothSwitchedOffShowsAndSwitchedOnSearchesAtOnce) {
    {
        std::lock_guard lock(system->mutex);
        system->radioAnswer = RadioState::Off;
    }
    link = std::make_unique<ble::link::DeviceLink>(ble::link::LinkParts{kestrov, central, clock});
    ASSERT_TRUE(link->start());
    ASSERT_TRUE(reaches(ConnectionState::BluetoothOff));
    // The handler must be registered although the search found Bluetooth off, or the switch below
    // would go unheard.
    EXPECT_EQ(system->radioChanged.count(), 1U);

    {
        std::lock_guard lock(system->mutex);
        system->radioAnswer = RadioState::On;
    }
    system->radioChanged.fire();
    // Without the clock moving: the switch ends the search's pause.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // driveUntil() won't do here: it advances the clock, so the pause could run out by itself and
    // the test would pass without the radio event.
    while (kestrov.state().connection != ConnectionState::Connected && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(kestrov.state().connection, ConnectionState::Connected);
    // Destroying the link must take its radio handler away, which the count then shows.
    link.reset();
    EXPECT_EQ(system->radioChanged.count(), 0U);
}

}  // namespace
}  // namespace kc::testing::winble
