// A whole update through the install command, the Bluetooth thread and the
// simulated Kestrov, on virtual time.
#include <gtest/gtest.h>

#include "../ble/link_fixture.h"
#include "firmware/firmware_commands.h"
#include "firmware/firmware_files.h"
#include "firmware/update_transfer.h"
#include "sim/simulated_updater.h"
#include "support/temp_dir.h"

namespace kc::firmware {
namespace {

class UpdateOverLinkTest : public testing::LinkTest {
protected:
    void startWithUpdates() {
        device = addKestrov();
        updater = sim::attachSimulatedUpdater(clock, device);
        link = std::make_unique<ble::link::DeviceLink>(
            ble::link::LinkParts{kestrov, central, clock, &feedback, &transfer});
        ASSERT_TRUE(link->start());
        ASSERT_TRUE(eventually([&] { return kestrov.state().updates; }));
    }

    bool driveDevice(const std::function<bool()>& condition, Duration limit = std::chrono::minutes(2)) {
        for (Duration passed{}; passed < limit; passed += std::chrono::milliseconds(100)) {
            if (condition()) return true;
            clock.advance(std::chrono::milliseconds(100));
            device->runTimers();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return condition();
    }

    UpdateStage stage() { return kestrov.updateState().snapshot().stage; }

    UpdateTransfer transfer{clock, kestrov.updateState()};
    std::shared_ptr<sim::SimulatedUpdater> updater;
    testing::TempDir dir;
    FirmwareCommands commands{{[](const platform::OpenFileRequest&) { return platform::DialogAnswer(std::nullopt); },
                               [this] { return kestrov.state(); }, kestrov.updateState(),
                               [this](UpdateRequest r) {
                                   return kestrov.updateRequests().send(
                                       std::make_shared<const UpdateRequest>(std::move(r)));
                               },
                               testfiles::trust()}};
};

TEST_F(UpdateOverLinkTest, InstallRunsThroughRestartAndConfirmationToDone) {
    startWithUpdates();
    EXPECT_EQ(kestrov.state().slot, "app0");
    auto path = dir / "kestrov-2.0.bin";
    testfiles::writeFile(path, testfiles::signedFile({.version = "2.0", .imageSize = 16384}));

    auto installed = commands.installFirmware(path.string());
    ASSERT_TRUE(installed) << installed.error();
    ASSERT_TRUE(driveDevice([&] { return stage() == UpdateStage::Confirming; }));
    EXPECT_EQ(kestrov.state().slot, "app1");
    EXPECT_EQ(kestrov.state().info->firmware, "2.0");
    ASSERT_TRUE(driveDevice([&] { return stage() == UpdateStage::Done; }));
    EXPECT_EQ(kestrov.updateState().snapshot().done, 16384u + 4096u);
    EXPECT_FALSE(linesWith("firmware update done: Kestrov runs 2.0").empty());
}

TEST_F(UpdateOverLinkTest, TheLinkDroppingWhileSendingFailsTheUpdate) {
    startWithUpdates();
    updater->setFaults({.silentAfterBegin = true});
    auto path = dir / "kestrov-2.0.bin";
    testfiles::writeFile(path, testfiles::signedFile({.version = "2.0"}));
    ASSERT_TRUE(commands.installFirmware(path.string()));
    ASSERT_TRUE(eventually([&] { return !updater->controlMessages().empty(); }));
    device->disconnect();
    ASSERT_TRUE(eventually([&] { return stage() == UpdateStage::Failed; }));
    EXPECT_EQ(kestrov.updateState().snapshot().error,
              "The connection to Kestrov dropped. Keep Kestrov near this computer and try again.");
    auto again = commands.installFirmware(path.string());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Kestrov isn't connected.");
}

}  // namespace
}  // namespace kc::firmware
