#pragma once
// Firmware updates through the Bluetooth thread's own connection loop, the
// real transfer and the simulated Kestrov with its update side, on virtual
// time.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "../ble/link_fixture.h"
#include "device/companion_service.h"
#include "firmware/crypto.h"
#include "firmware/update_transfer.h"
#include "sim/simulated_updater.h"

namespace kc::firmware::testing {

using device::ConnectionState;
using device::DeviceEvent;
using device::DeviceState;
using device::DeviceStateListener;
using device::Info;
namespace uuid = device::uuid;

using namespace kc::testing;

inline FirmwareImage makeImage(std::size_t size, std::string version = "0.11") {
    FirmwareImage image;
    image.bytes.resize(size);
    std::mt19937 random(3);
    for (auto& b : image.bytes) b = static_cast<std::uint8_t>(random());
    image.version = std::move(version);
    image.sha256 = toHex(sha256(image.bytes));
    return image;
}

inline ports::Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

inline const std::string W = "[WARN][kestrov_companion_lib::ble::winrt] ";
inline const std::string I = "[INFO][kestrov_companion_lib::ble::winrt] ";
inline const std::string WB = "[WARN][kestrov_companion_lib::ble] ";
inline const std::string IB = "[INFO][kestrov_companion_lib::ble] ";

class UpdateLinkTest : public LinkTest {
protected:
    // `paced`: data writes complete as the link model carries them, else at
    // once (unless the device holds them). `faults` are the device's from
    // the first connection on.
    void startWithUpdates(bool paced = true, const sim::SimFaults& faults = {}, bool waitForUpdates = true) {
        device = addKestrov();
        device->setFaults(faults);
        updater = sim::attachSimulatedUpdater(clock, device, paced);
        link = std::make_unique<ble::link::DeviceLink>(
            ble::link::LinkParts{kestrov, central, clock, &feedback, &transfer});
        ASSERT_TRUE(link->start());
        if (waitForUpdates) {
            ASSERT_TRUE(eventually([&] { return kestrov.state().updates && kestrov.updateRequests().filled(); }));
        }
    }

    // What the install command does once its checks passed.
    void install(const FirmwareImage& image) {
        kestrov.updateState().beginInstall(image.version, image.bytes.size(), kestrov.state().slot);
        ASSERT_TRUE(request({StartUpdate{image}}));
    }
    bool request(UpdateRequest request) {
        return kestrov.updateRequests().send(std::make_shared<const UpdateRequest>(std::move(request)));
    }
    void cancel() { EXPECT_TRUE(request({CancelUpdate{}})); }

    // Moves time with the link's and the device's timers until the condition holds.
    bool driveDevice(const std::function<bool()>& condition, Duration limit = std::chrono::minutes(2)) {
        return driveWith(
            condition, limit, [&] { return device->nextTimer(); }, [&] { device->runTimers(); });
    }
    bool driveToStage(UpdateStage wanted, Duration limit = std::chrono::minutes(2)) {
        return driveDevice([&] { return stage() == wanted; }, limit);
    }
    // Everything sent so far is handled and the link thread waits again.
    void step() { ASSERT_TRUE(caughtUp()); }

    UpdateState record() { return kestrov.updateState().snapshot(); }
    UpdateStage stage() { return record().stage; }

    // The stages "kestrov:update" went through, repeats folded.
    std::vector<std::string> stages() {
        std::vector<std::string> out;
        for (const std::string& payload : payloads("kestrov:update")) {
            auto at = payload.find("\"state\":\"") + 9;
            std::string name = payload.substr(at, payload.find('"', at) - at);
            if (out.empty() || out.back() != name) out.push_back(name);
        }
        return out;
    }
    bool logged(const std::string& line) {
        auto lines = logs.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool loggedStart(const std::string& start) {
        auto lines = logs.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
    }
    void expectFailed(const std::string& sentence) {
        EXPECT_EQ(stage(), UpdateStage::Failed);
        EXPECT_EQ(record().error, sentence);
    }
    std::size_t aborts() {
        auto controls = updater->controlMessages();
        return static_cast<std::size_t>(std::count(controls.begin(), controls.end(), R"({"op":"abort"})"));
    }
    bool endWritten() {
        auto controls = updater->controlMessages();
        return !controls.empty() && controls.back() == R"({"op":"end"})";
    }
    void notifyNote(std::string_view json) { device->notifyRaw(std::string(device::uuid::update), bytes(json)); }

    UpdateTransfer transfer{clock, kestrov.updateState()};
    std::shared_ptr<sim::SimulatedUpdater> updater;
};

}  // namespace kc::firmware::testing
