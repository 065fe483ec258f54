#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "firmware/update_transfer.h"
#include "sim/simulated_update_session.h"
#include "support/log_capture.h"
#include "support/recording_events.h"

namespace kc::firmware {
namespace {

using namespace std::chrono_literals;
using sim::LinkFaults;
using sim::UpdaterFaults;

FirmwareImage makeImage(std::size_t size, std::string version = "0.11") {
    FirmwareImage image;
    image.bytes.resize(size);
    std::mt19937 random(3);
    for (auto& b : image.bytes) b = static_cast<std::uint8_t>(random());
    image.version = std::move(version);
    image.sha256 = toHex(sha256(image.bytes));
    return image;
}

platform::Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

class UpdateTransferTest : public ::testing::Test {
protected:
    void SetUp() override { session.connect(); }

    void install(const FirmwareImage& image) {
        state.beginInstall(image.version, image.bytes.size(), session.device().slot());
        session.request({StartUpdate{image}});
    }
    bool runUntilStage(UpdateStage stage, Duration limit = 120s) {
        return session.runUntil([&] { return state.snapshot().stage == stage; }, limit);
    }
    void step() { session.runFor(500ms); }
    bool logged(const std::string& line) {
        auto lines = logs.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> stages() {
        std::vector<std::string> out;
        for (const auto& e : events.events()) {
            auto at = e.payload.find("\"state\":\"") + 9;
            std::string name = e.payload.substr(at, e.payload.find('"', at) - at);
            if (out.empty() || out.back() != name) out.push_back(name);
        }
        return out;
    }
    void expectFailed(const std::string& sentence) {
        UpdateState s = state.snapshot();
        EXPECT_EQ(s.stage, UpdateStage::Failed);
        EXPECT_EQ(s.error, sentence);
    }
    bool abortWritten() {
        auto controls = session.device().controlMessages();
        return std::find(controls.begin(), controls.end(), R"({"op":"abort"})") != controls.end();
    }

    ManualClock clock;
    testing::LogCapture logs;
    testing::RecordingEvents events;
    UpdateStateHolder state{events};
    sim::SimulatedUpdateSession session{clock, state};
    FirmwareImage image = makeImage(20000);
};

const std::string W = "[WARN][kestrov_companion_lib::ble::winrt] ";
const std::string I = "[INFO][kestrov_companion_lib::ble::winrt] ";
const std::string WB = "[WARN][kestrov_companion_lib::ble] ";
const std::string IB = "[INFO][kestrov_companion_lib::ble] ";

TEST_F(UpdateTransferTest, CleanUpdateRunsToDoneInTheOtherSlot) {
    install(image);
    ASSERT_TRUE(runUntilStage(UpdateStage::Done));
    EXPECT_EQ(stages(),
              (std::vector<std::string>{"starting", "sending", "verifying", "restarting", "confirming", "done"}));
    EXPECT_EQ(session.device().slot(), "app1");
    EXPECT_EQ(session.device().version(), "0.11");
    EXPECT_FALSE(session.device().trial());
    EXPECT_EQ(state.snapshot().done, 20000u);
    EXPECT_TRUE(logged(I + "firmware update: begin 0.11 (20000 bytes, SHA-256 " + image.sha256 +
                       "), 239 bytes per packet (MTU 247), window 4096"));
    EXPECT_TRUE(logged(I + "firmware update: Kestrov is receiving"));
    EXPECT_TRUE(logged(I + "firmware update: Kestrov checks the image"));
    EXPECT_TRUE(logged(I + "firmware update: installed, Kestrov restarts"));
    EXPECT_TRUE(logged(IB + "firmware update: Kestrov runs 0.11 on trial in app1, waiting for it to confirm"));
    EXPECT_TRUE(logged(IB + "firmware update done: Kestrov runs 0.11"));
    EXPECT_EQ(session.device().controlMessages().back(), R"({"op":"end"})");
}

TEST_F(UpdateTransferTest, LostPacketsAreResentAndTheImageArrivesWhole) {
    session.device().setFaults({.lossRate = 0.05});
    install(makeImage(60000));
    ASSERT_TRUE(runUntilStage(UpdateStage::Done));
    EXPECT_GT(session.device().resendsAsked(), 0u);
    auto lines = logs.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("bytes sent in") != std::string::npos && l.find(" 0 resends") == std::string::npos;
    }));
}

TEST_F(UpdateTransferTest, WindowLimitsSendingAheadAndResendsMoveOnlyBackToAcked) {
    session.device().setFaults({.silentAfterBegin = true});
    install(image);
    step();
    EXPECT_EQ(session.dataPacketsWritten(), 0u);  // nothing before "receiving"

    session.notifyRaw(bytes(R"({"state":"receiving","done":0})"));
    step();
    EXPECT_EQ(session.dataPacketsWritten(), 17u);  // 4063 bytes; the 18th would pass 4096

    session.notifyRaw(bytes(R"({"state":"receiving","done":1000})"));
    step();
    EXPECT_EQ(session.dataPacketsWritten(), 21u);  // next 5019

    session.notifyRaw(bytes(R"({"state":"resend","from":0})"));
    step();
    EXPECT_TRUE(logged(W + "firmware update: Kestrov asks to resend from 0 (sent up to 5019)"));
    EXPECT_EQ(session.dataPacketsWritten(), 38u);  // again from 1000 up to 5063

    session.notifyRaw(bytes(R"({"state":"resend","from":9999})"));
    session.notifyRaw(bytes(R"({"state":"resend","from":9999})"));
    step();
    EXPECT_TRUE(logged(W + "firmware update: Kestrov asks to resend from 9999 (sent up to 5063)"));
    EXPECT_EQ(session.dataPacketsWritten(), 38u);
    EXPECT_EQ(state.snapshot().done, 1000u);
}

TEST_F(UpdateTransferTest, ReceivingWithProgressBeforeTheStartOnlyKeepsTheDeviceAlive) {
    session.device().setFaults({.silentAfterBegin = true});
    install(image);
    step();
    clock.advance(15s);
    session.notifyRaw(bytes(R"({"state":"receiving","done":1000})"));
    step();
    EXPECT_EQ(session.dataPacketsWritten(), 0u);
    EXPECT_EQ(state.snapshot().stage, UpdateStage::Starting);
    ASSERT_TRUE(runUntilStage(UpdateStage::Failed, 30s));
    EXPECT_GE(clock.now(), TimePoint{} + 1h + 35s);
    expectFailed("Kestrov stopped answering. Try again.");
}

TEST_F(UpdateTransferTest, StatusDecidesWhetherTheStartGoesAhead) {
    struct Case {
        std::string name;
        UpdaterFaults faults;
        LinkFaults link;
        std::optional<std::string> sentence;  // none: the transfer begins
        std::vector<std::string> logLines;
    };
    const std::uint64_t size = image.bytes.size();
    const std::vector<Case> cases = {
        {"max equal to the size", {.max = size}, {}, std::nullopt, {}},
        {"max one below",
         {.max = size - 1},
         {},
         "This firmware is too big for Kestrov.",
         {W + "firmware update: 20000 bytes, Kestrov takes 19999"}},
        {"trial",
         {.trial = true},
         {},
         "Kestrov is still checking its current firmware. Try again in a few seconds.",
         {W + "firmware update: Kestrov's firmware is still on trial"}},
        {"unreadable status",
         {},
         {.failStatusRead = true},
         "Couldn't start the update on Kestrov. Try again.",
         {W + "firmware update: can't start: read CBC70007-2074-492E-94C3-22D668293A85: GattCommunicationStatus(1)"}},
        {"bad status",
         {.statusBytes = bytes("no")},
         {},
         "Couldn't start the update on Kestrov. Try again.",
         {W + "firmware update: can't start: bad JSON from Kestrov: expected ident at line 1 column 2"}},
        {"begin refused",
         {},
         {.failBegin = true},
         "Couldn't start the update on Kestrov. Try again.",
         {W + "firmware update: can't start: GattCommunicationStatus(1)"}},
        {"window given",
         {.window = 1000},
         {},
         std::nullopt,
         {I + "firmware update: begin 0.11 (20000 bytes, SHA-256 " + image.sha256 +
          "), 239 bytes per packet (MTU 247), window 1000"}},
        {"no MTU",
         {},
         {.failMtu = true},
         std::nullopt,
         {W + "firmware update: can't read the MTU (The device is not ready. (0x80070015)), using 23",
          I + "firmware update: begin 0.11 (20000 bytes, SHA-256 " + image.sha256 +
              "), 15 bytes per packet (MTU 23), window 4096"}},
    };
    for (const Case& c : cases) {
        testing::LogCapture caseLogs;
        testing::RecordingEvents caseEvents;
        UpdateStateHolder caseState{caseEvents};
        sim::SimulatedUpdateSession s{clock, caseState};
        s.connect();
        s.device().setFaults(c.faults);
        s.setLinkFaults(c.link);
        caseState.beginInstall("0.11", size, "app0");
        s.request({StartUpdate{image}});
        s.runFor(50ms);
        if (c.sentence) {
            EXPECT_EQ(caseState.snapshot().stage, UpdateStage::Failed) << c.name;
            EXPECT_EQ(caseState.snapshot().error, c.sentence) << c.name;
            EXPECT_FALSE(s.transfer().running()) << c.name;
        } else {
            EXPECT_TRUE(s.transfer().running()) << c.name;
        }
        auto lines = caseLogs.lines();
        for (const std::string& line : c.logLines)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << c.name << ": " << line;
    }
}

TEST_F(UpdateTransferTest, EachDeviceFailureCodeEndsWithItsSentenceAndNoAbort) {
    const std::pair<const char*, const char*> cases[] = {
        {"timeout", "Kestrov stopped receiving. Try again."},
        {"aborted", "The update was cancelled."},
        {"trial", "Kestrov is still checking its current firmware. Try again in a few seconds."},
        {"image", "Kestrov refused the file: it isn't a firmware signed for this Kestrov."},
        {"size", "The file has the wrong size for Kestrov."},
        {"hash", "The firmware got damaged on the way to Kestrov. Try again."},
        {"flash", "Kestrov couldn't write the new firmware. Try again; if it keeps failing, contact support."},
    };
    for (auto [codeText, sentence] : cases) {
        const std::string code = codeText;  // lambdas can't capture bindings in every compiler
        testing::LogCapture caseLogs;
        testing::RecordingEvents caseEvents;
        UpdateStateHolder caseState{caseEvents};
        sim::SimulatedUpdateSession s{clock, caseState};
        s.device().setFaults({.failWith = code, .failAfter = 5000});
        s.connect();
        caseState.beginInstall("0.11", 20000, "app0");
        s.request({StartUpdate{image}});
        ASSERT_TRUE(s.runUntil([&] { return caseState.snapshot().stage == UpdateStage::Failed; }, 30s)) << code;
        EXPECT_EQ(caseState.snapshot().error, sentence) << code;
        auto controls = s.device().controlMessages();
        EXPECT_EQ(std::count(controls.begin(), controls.end(), R"({"op":"abort"})"), 0) << code;
        auto lines = caseLogs.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.starts_with(W + "firmware update failed on Kestrov: " + code + " (") &&
                   l.ends_with(" of 20000 bytes)");
        })) << code;
    }
}

TEST_F(UpdateTransferTest, SilenceAfterBeginFailsAfter20Seconds) {
    session.device().setFaults({.silentAfterBegin = true});
    install(image);
    session.runFor(20s);
    EXPECT_EQ(state.snapshot().stage, UpdateStage::Starting);
    ASSERT_TRUE(runUntilStage(UpdateStage::Failed, 2s));
    expectFailed("Kestrov stopped answering. Try again.");
    EXPECT_TRUE(logged(W + "firmware update: no word from Kestrov for 20 s (Starting, 0 of 20000 bytes)"));
    EXPECT_TRUE(abortWritten());
}

TEST_F(UpdateTransferTest, SilenceAfterEndFailsAfter60Seconds) {
    session.device().setFaults({.silentAfterEnd = true});
    install(image);
    ASSERT_TRUE(session.runUntil([&] { return session.transfer().phase() == TransferPhase::Ending; }, 30s));
    const TimePoint ended = clock.now();
    ASSERT_TRUE(runUntilStage(UpdateStage::Failed, 70s));
    EXPECT_GT(clock.now() - ended, 60s);
    EXPECT_TRUE(logged(W + "firmware update: no word from Kestrov for 60 s (Ending, 20000 of 20000 bytes)"));
    expectFailed("Kestrov stopped answering. Try again.");
}

TEST_F(UpdateTransferTest, CancelWhileSendingAbortsAndTooLateWhileEnding) {
    install(makeImage(100000));
    ASSERT_TRUE(session.runUntil([&] { return state.snapshot().done >= 10000; }, 30s));
    session.request({CancelUpdate{}});
    ASSERT_TRUE(runUntilStage(UpdateStage::Cancelled, 1s));
    EXPECT_TRUE(abortWritten());
    EXPECT_FALSE(state.snapshot().error);
    auto lines = logs.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("firmware update cancelled at ") != std::string::npos && l.ends_with(" of 100000 bytes");
    }));

    session.device().setFaults({.silentAfterEnd = true});
    install(image);
    ASSERT_TRUE(session.runUntil([&] { return session.transfer().phase() == TransferPhase::Ending; }, 30s));
    session.request({CancelUpdate{}});
    step();
    EXPECT_TRUE(logged(I + "firmware update: too late to cancel, Kestrov is installing it"));
    EXPECT_EQ(state.snapshot().stage, UpdateStage::Sending);
    EXPECT_TRUE(session.transfer().running());
}

TEST_F(UpdateTransferTest, CancelWithNothingRunningChangesNothing) {
    session.request({CancelUpdate{}});
    step();
    EXPECT_TRUE(events.events().empty());
    EXPECT_TRUE(session.device().controlMessages().empty());
}

TEST_F(UpdateTransferTest, ASecondStartIsDropped) {
    install(image);
    session.request({StartUpdate{makeImage(100, "9.9")}});
    ASSERT_TRUE(runUntilStage(UpdateStage::Done));
    EXPECT_TRUE(logged(W + "firmware update: one is already running"));
    EXPECT_EQ(session.device().version(), "0.11");
}

TEST_F(UpdateTransferTest, WriteFailuresFailTheTransferWithAnAbort) {
    session.setLinkFaults({.failDataWriteAt = 239 * 5});
    install(image);
    ASSERT_TRUE(runUntilStage(UpdateStage::Failed, 30s));
    expectFailed("Sending to Kestrov failed. Try again.");
    EXPECT_TRUE(logged(W + "firmware update: sending at 1195: GattCommunicationStatus(1)"));
    EXPECT_TRUE(abortWritten());

    session.setLinkFaults({.failEnd = true});
    install(image);
    ASSERT_TRUE(runUntilStage(UpdateStage::Failed, 30s));
    expectFailed("Sending to Kestrov failed. Try again.");
    EXPECT_TRUE(logged(W + "firmware update: end: GattCommunicationStatus(1)"));
}

TEST_F(UpdateTransferTest, TheLinkDroppingBeforeTheRestartFailsTheUpdate) {
    struct Case {
        std::string name;
        std::function<bool()> reached;
    };
    auto phaseIs = [this](TransferPhase p) { return [this, p] { return session.transfer().phase() == p; }; };
    const std::vector<Case> cases = {
        {"starting", phaseIs(TransferPhase::Starting)},
        {"sending", [this] { return state.snapshot().done > 0; }},
        {"verifying", phaseIs(TransferPhase::Verifying)},
    };
    for (const Case& c : cases) {
        session.connect();
        install(image);
        ASSERT_TRUE(session.runUntil(c.reached, 30s)) << c.name;
        session.dropLink();
        expectFailed("The connection to Kestrov dropped. Keep Kestrov near this computer and try again.");
        EXPECT_TRUE(logged(WB + "firmware update stopped: the link dropped")) << c.name;
    }
}

TEST_F(UpdateTransferTest, RestartingSurvivesTheDropAndTheNextConnectionDecides) {
    install(image);
    ASSERT_TRUE(runUntilStage(UpdateStage::Restarting, 30s));
    ASSERT_TRUE(session.runUntil([&] { return !session.connected(); }, 5s));
    EXPECT_EQ(state.snapshot().stage, UpdateStage::Restarting);
    ASSERT_TRUE(runUntilStage(UpdateStage::Confirming, 10s));
    EXPECT_TRUE(state.snapshot().confirmSince);
}

TEST_F(UpdateTransferTest, NeverConfirmingEndsUnconfirmedAfter30Seconds) {
    session.device().setFaults({.neverConfirm = true});
    install(image);
    ASSERT_TRUE(runUntilStage(UpdateStage::Confirming, 30s));
    const TimePoint since = *state.snapshot().confirmSince;
    ASSERT_TRUE(runUntilStage(UpdateStage::Unconfirmed, 40s));
    EXPECT_GT(clock.now() - since, 30s);
    EXPECT_LE(clock.now() - since, 33s);
    EXPECT_TRUE(logged(WB + "firmware update: Kestrov didn't confirm 0.11 within 30 s"));
    EXPECT_FALSE(state.snapshot().confirmSince);
}

TEST_F(UpdateTransferTest, AnUnreadableConfirmationCountsAsStillOnTrial) {
    install(image);
    ASSERT_TRUE(runUntilStage(UpdateStage::Confirming, 30s));
    session.setLinkFaults({.failStatusRead = true});
    ASSERT_TRUE(runUntilStage(UpdateStage::Unconfirmed, 40s));
    EXPECT_FALSE(session.device().trial());  // the device did confirm; the app could not tell
    EXPECT_TRUE(logged(W + "firmware update: reading whether Kestrov confirmed it: read "
                           "CBC70007-2074-492E-94C3-22D668293A85: GattCommunicationStatus(1)"));
}

TEST_F(UpdateTransferTest, EachConnectionWhileConfirmingStartsTheWaitAgain) {
    session.device().setFaults({.neverConfirm = true});
    install(image);
    ASSERT_TRUE(runUntilStage(UpdateStage::Confirming, 30s));
    session.runFor(20s);
    session.dropLink();
    EXPECT_EQ(state.snapshot().stage, UpdateStage::Confirming);
    session.connect();
    EXPECT_EQ(state.snapshot().confirmSince, clock.now());
    session.runFor(20s);
    EXPECT_EQ(state.snapshot().stage, UpdateStage::Confirming);
    ASSERT_TRUE(runUntilStage(UpdateStage::Unconfirmed, 15s));
}

TEST_F(UpdateTransferTest, GoingBackToTheOldSlotFails) {
    session.device().setFaults({.goBack = true});
    install(image);
    ASSERT_TRUE(runUntilStage(UpdateStage::Failed, 30s));
    expectFailed("Kestrov couldn't start the new firmware and went back to its previous one.");
    EXPECT_TRUE(logged(WB + "firmware update: Kestrov went back to its previous firmware (1.4.2 in app0)"));
}

TEST_F(UpdateTransferTest, PostRestartCheckWithoutSlotsComparesVersions) {
    // A device that no longer takes updates after the restart: no slot, no trial.
    struct Case {
        std::string running;
        UpdateStage outcome;
    };
    for (const Case& c : {Case{"0.11", UpdateStage::Done}, Case{"1.4.2", UpdateStage::Failed}}) {
        testing::RecordingEvents e;
        UpdateStateHolder s{e};
        UpdateTransfer transfer{clock, s};
        s.beginInstall("0.11", 10, "app0");
        s.restarting();
        ble::DeviceState device;
        device.info = ble::Info{1, c.running, "x"};
        transfer.linkOpened(nullptr, device, std::nullopt);
        EXPECT_EQ(s.snapshot().stage, c.outcome) << c.running;
    }
}

TEST_F(UpdateTransferTest, BadAndStrayNotesAreLoggedAndIgnored) {
    session.notifyRaw(bytes(R"({"state":"failed","error":"hash"})"));
    session.notifyRaw(bytes(R"({"state":"receiving","done":-1})"));
    step();
    EXPECT_TRUE(logged(I + "Kestrov: update stopped (hash)"));
    auto lines = logs.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with(W + "bad update notification from Kestrov: ");
    }));
    EXPECT_TRUE(events.events().empty());

    install(image);
    session.notifyRaw(bytes(R"({"state":"dancing"})"));
    ASSERT_TRUE(runUntilStage(UpdateStage::Done));
    EXPECT_TRUE(logged(W + "firmware update: unknown state dancing from Kestrov"));
}

}  // namespace
}  // namespace kc::firmware
