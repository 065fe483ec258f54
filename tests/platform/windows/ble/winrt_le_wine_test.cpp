// The real seam on the system the tests run on. wine has no Bluetooth LE:
// there the search must end in a failure the link can show, never a crash or
// a hang.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <thread>

#include "ble/kestrov.h"
#include "ble/link/device_link.h"
#include "platform/windows/ble/windows_central.h"
#include "platform/windows/ble/winrt_le.h"
#include "support/log_capture.h"
#include "support/recording_events.h"

namespace kc::testing::winble {
namespace {

using namespace kc::platform::windows_desktop::ble;

TEST(WinrtLeSystem, TheDeviceSearchAnswersWithAListOrAWordedFailure) {
    SteadyClock clock;
    WindowsCentral central(winrtLeSystem(), clock);
    // On a thread of its own, as the Bluetooth thread: the seam puts its
    // caller in the multi-threaded apartment, which the other tests' thread must not be.
    std::optional<ports::GattResult<std::vector<ports::PairedDevice>>> answer;
    std::thread([&] { answer.emplace(central.pairedDevices()); }).join();
    auto& listed = *answer;
    if (listed) {
        for (const ports::PairedDevice& device : *listed) EXPECT_FALSE(device.id.empty());
        return;
    }
    std::string text = listed.error().describe();
    std::cout << "the device search says: " << text << "\n";
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\S.* \(0x[0-9A-F]{8}\))"))) << text;
}

TEST(WinrtLeSystem, TheLinkShowsWhyItFindsNoKestrov) {
    LogCapture logs;
    RecordingEvents events;
    ble::Kestrov kestrov{events};
    SteadyClock clock;
    WindowsCentral central(winrtLeSystem(), clock);
    auto link = std::make_unique<ble::link::DeviceLink>(ble::link::LinkParts{kestrov, central, clock});
    ASSERT_TRUE(link->start());
    auto searched = [&] {
        for (const std::string& line : logs.lines())
            if (line.find("looking for Kestrov:") != std::string::npos) return true;
        return false;
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!searched() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    link.reset();  // the pass that logged has ended
    if (!searched()) GTEST_SKIP() << "this system lists its paired devices: no failure to show";
    std::optional<ports::GattResult<std::vector<ports::PairedDevice>>> answer;
    std::thread([&] { answer.emplace(central.pairedDevices()); }).join();
    auto& listed = *answer;
    ASSERT_FALSE(listed);
    bool line = false;
    for (const std::string& text : logs.lines())
        line = line || text.find("looking for Kestrov: " + listed.error().describe()) != std::string::npos;
    EXPECT_TRUE(line);
    // No Bluetooth LE classes at all, as under wine: the page says so.
    if (listed.error().kind == ports::GattFailure::Kind::Unsupported) {
        EXPECT_EQ(kestrov.state().connection, device::ConnectionState::Unsupported);
    }
}

}  // namespace
}  // namespace kc::testing::winble
