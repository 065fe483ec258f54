/*
 * Checks the holder of the update's state: which calls change it, which changes are announced as
 * events, and what the JSON contains. An install runs from beginInstall through progress,
 * verifying, restarting and confirming to done, or ends early in failed. Tests make these calls
 * directly, with made-up times, and compare the recorded payloads or a snapshot.
 */
#include <gtest/gtest.h>

#include "firmware/update_state.h"
#include "support/log_capture.h"
#include "support/recording_events.h"

namespace kc::firmware {
namespace {

class UpdateStateTest : public ::testing::Test {
protected:
    std::vector<std::string> payloads() {
        std::vector<std::string> out;
        for (const auto& e : events.events()) {
            EXPECT_EQ(e.name, "kestrov:update");
            EXPECT_EQ(e.window, "");
            out.push_back(e.payload);
        }
        return out;
    }
    // Must stay above state, which is constructed with it; members are built in declaration order.
    testing::RecordingEvents events;
    UpdateStateHolder state{events};
};

TEST_F(UpdateStateTest, StartsIdleAndEmpty) {
    EXPECT_EQ(json::compact(toJson(state.snapshot())),
              R"({"state":"idle","version":"","size":0,"done":0,"error":null})");
    EXPECT_FALSE(state.isRunning());
}

// The first progress(0) is announced because it moves the stage to sending, although the count
// stays 0. The second changes nothing, and neither does the repeated failure, so six calls give
// four events.
TEST_F(UpdateStateTest, AnnouncesOnlyRealChanges) {
    state.beginInstall("0.11", 8192, "app0");
    state.progress(0);  // starting -> sending
    state.progress(0);  // nothing
    state.progress(4096);
    state.failed("Kestrov stopped answering. Try again.");
    state.failed("Kestrov stopped answering. Try again.");
    EXPECT_EQ(
        payloads(),
        (std::vector<std::string>{
            R"({"state":"starting","version":"0.11","size":8192,"done":0,"error":null})",
            R"({"state":"sending","version":"0.11","size":8192,"done":0,"error":null})",
            R"({"state":"sending","version":"0.11","size":8192,"done":4096,"error":null})",
            R"({"state":"failed","version":"0.11","size":8192,"done":4096,"error":"Kestrov stopped answering. Try again."})",
        }));
}

// confirmSince isn't part of the JSON, so the third and fourth payloads are equal. The second call
// is still a change of state and is announced.
TEST_F(UpdateStateTest, ConfirmingAgainChangesOnlyConfirmSinceYetAnnounces) {
    state.beginInstall("0.11", 8192, "app0");
    state.restarting(TimePoint{});
    state.confirming(TimePoint{} + std::chrono::seconds(10));
    state.confirming(TimePoint{} + std::chrono::seconds(20));
    auto all = payloads();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2], all[3]);
    EXPECT_EQ(state.snapshot().confirmSince, TimePoint{} + std::chrono::seconds(20));
    EXPECT_TRUE(state.isConfirming());
}

// The later stages leave the byte count alone, while done clears confirmSince. The slot may be
// unknown when the install begins.
TEST_F(UpdateStateTest, DoneKeepsTheSentCountAndLogsTheVersion) {
    testing::LogCapture log;
    state.beginInstall("0.11", 8192, std::nullopt);
    state.progress(8192);
    state.verifying();
    state.restarting(TimePoint{});
    state.confirming(TimePoint{});
    state.done("0.11");
    UpdateState s = state.snapshot();
    EXPECT_EQ(s.stage, UpdateStage::Done);
    EXPECT_EQ(s.done, 8192u);
    EXPECT_FALSE(s.confirmSince);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"[INFO][kestrov_companion_lib::ble] firmware update done: Kestrov runs 0.11"});
}

TEST_F(UpdateStateTest, RunningStagesAreStartingToConfirming) {
    const std::pair<UpdateStage, bool> cases[] = {
        {UpdateStage::Idle, false},      {UpdateStage::Starting, true},     {UpdateStage::Sending, true},
        {UpdateStage::Verifying, true},  {UpdateStage::Restarting, true},   {UpdateStage::Confirming, true},
        {UpdateStage::Done, false},      {UpdateStage::Unconfirmed, false}, {UpdateStage::Failed, false},
        {UpdateStage::Cancelled, false},
    };
    for (auto [stage, running] : cases) EXPECT_EQ(isRunningStage(stage), running) << stageMember(stage);
}

// An install that was begun but not taken up must not stay in a running stage; reset returns all
// fields to their defaults.
TEST_F(UpdateStateTest, ResetAfterAnUntakenInstallAnnouncesIdle) {
    state.beginInstall("0.11", 8192, "app1");
    state.reset();
    auto all = payloads();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], R"({"state":"idle","version":"","size":0,"done":0,"error":null})");
    EXPECT_EQ(state.snapshot(), UpdateState{});
}

}  // namespace
}  // namespace kc::firmware
