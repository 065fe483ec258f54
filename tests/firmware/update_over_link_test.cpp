// A whole update through the install command, the Bluetooth thread and the
// simulated Kestrov, on virtual time.
#include <gtest/gtest.h>

#include "../ble/link_fixture.h"
#include "device/companion_service.h"
#include "firmware/firmware_commands.h"
#include "firmware/firmware_files.h"
#include "firmware/update_transfer.h"
#include "sim/simulated_updater.h"
#include "support/temp_dir.h"

namespace kc::firmware {
namespace {

class UpdateOverLinkTest : public testing::LinkTest {
protected:
    // `paced`: data writes complete as the link model carries them; else at
    // once, unless the device holds them.
    void startWithUpdates(bool paced = true) {
        device = addKestrov();
        if (paced) {
            updater = sim::attachSimulatedUpdater(clock, device);
        } else {
            updater = std::make_shared<sim::SimulatedUpdater>(clock);
            device->attachUpdatePeer(updater);
        }
        link = std::make_unique<ble::link::DeviceLink>(
            ble::link::LinkParts{kestrov, central, clock, &feedback, &transfer});
        ASSERT_TRUE(link->start());
        ASSERT_TRUE(eventually([&] { return kestrov.state().updates; }));
    }

    bool driveDevice(const std::function<bool()>& condition, Duration limit = std::chrono::minutes(2)) {
        return driveWith(
            condition, limit, [&] { return device->nextTimer(); }, [&] { device->runTimers(); });
    }

    UpdateStage stage() { return kestrov.updateState().snapshot().stage; }

    UpdateTransfer transfer{clock, kestrov.updateState()};
    std::shared_ptr<sim::SimulatedUpdater> updater;
    testing::TempDir dir;
    FirmwareCommands commands{{[](const ports::OpenFileRequest&) { return ports::DialogAnswer(std::nullopt); },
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

// A drop in the middle fails that install; once the link is back the
// device's update side answers again and a second install goes through.
TEST_F(UpdateOverLinkTest, AfterADropAndAReconnectASecondInstallGoesThrough) {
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
    auto refused = commands.installFirmware(path.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Kestrov isn't connected.");

    updater->setFaults({});
    device->reconnect();
    ASSERT_TRUE(driveDevice([&] { return kestrov.state().updates; }));
    auto again = commands.installFirmware(path.string());
    ASSERT_TRUE(again) << again.error();
    ASSERT_TRUE(driveDevice([&] { return stage() == UpdateStage::Done; }));
    EXPECT_EQ(kestrov.state().info->firmware, "2.0");
    EXPECT_EQ(kestrov.state().slot, "app1");
    EXPECT_TRUE(linesWith("no word from Kestrov").empty());
}

// Data writes without response stay in flight; after each packet at most 11
// are left outstanding, so a twelfth waits for the oldest to complete.
TEST_F(UpdateOverLinkTest, NoMoreThanElevenDataWritesStayOutstanding) {
    startWithUpdates(false);
    sim::SimFaults faults;
    faults.holdWrites = true;
    device->setFaults(faults);
    auto path = dir / "kestrov-2.0.bin";
    testfiles::writeFile(path, testfiles::signedFile({.version = "2.0", .imageSize = 16384}));
    ASSERT_TRUE(commands.installFirmware(path.string()));
    ASSERT_TRUE(eventually([&] { return device->writesInFlight() == 12; }));
    for (int released = 1; released <= 5; ++released) {
        device->releaseWrites(1);
        ASSERT_TRUE(eventually([&] { return updater->received() >= (12u + released) * std::size_t{239}; }));
        ASSERT_TRUE(eventually([&] { return device->writesInFlight() == 12; }));
    }
    EXPECT_EQ(device->mostWritesInFlight(), 12u);
    EXPECT_EQ(stage(), UpdateStage::Sending);
    // A held write would keep the link thread from stopping.
    device->setFaults({});
    device->releaseWrites();
}

// A data write that was taken but completes with a failure is found when the
// transfer reaps its oldest write, and fails the update with an abort.
TEST_F(UpdateOverLinkTest, AFailedWriteFoundWhileReapingFailsTheUpdate) {
    startWithUpdates(false);
    sim::SimFaults faults;
    faults.holdWrites = true;
    faults.failWriteCompletion[std::string(device::uuid::update)] = ports::GattFailure::withStatus(3);
    device->setFaults(faults);
    auto path = dir / "kestrov-2.0.bin";
    testfiles::writeFile(path, testfiles::signedFile({.version = "2.0", .imageSize = 16384}));
    ASSERT_TRUE(commands.installFirmware(path.string()));
    ASSERT_TRUE(eventually([&] { return device->writesInFlight() == 12; }));
    device->releaseWrites(1);
    ASSERT_TRUE(eventually([&] { return stage() == UpdateStage::Failed; }));
    EXPECT_EQ(kestrov.updateState().snapshot().error, "Sending to Kestrov failed. Try again.");
    // Found after the twelfth packet, the one at 11 * 239.
    EXPECT_EQ(linesWith("[WARN][kestrov_companion_lib::ble::winrt] firmware update: sending at 2629: "
                        "GattCommunicationStatus(3)")
                  .size(),
              1u);
    auto controls = updater->controlMessages();
    EXPECT_EQ(controls.back(), R"({"op":"abort"})");
}

}  // namespace
}  // namespace kc::firmware
