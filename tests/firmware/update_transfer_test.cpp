// The firmware transfer as the connection loop runs it: between the link's
// other work, with the device's notes arriving on its own thread, on virtual
// time.
#include "firmware/update_link_fixture.h"

namespace kc::firmware {
namespace {

using namespace std::chrono_literals;
using testing::bytes;
using testing::I;
using testing::IB;
using testing::makeImage;
using testing::W;
using testing::WB;
namespace uuid = device::uuid;

class UpdateTransferTest : public testing::UpdateLinkTest {
protected:
    // At 239 bytes per packet this makes 84 packets, the last one at offset 19837 with 163 bytes.
    FirmwareImage image = makeImage(20000);
};

// With no faults set, the run passes through each stage once. The device starts in app0, so the
// new image lands in app1, and its trial is over by the time the stage is Done.
TEST_F(UpdateTransferTest, CleanUpdateRunsToDoneInTheOtherSlot) {
    startWithUpdates();
    install(image);
    ASSERT_TRUE(driveToStage(UpdateStage::Done));
    EXPECT_EQ(stages(),
              (std::vector<std::string>{"starting", "sending", "verifying", "restarting", "confirming", "done"}));
    EXPECT_EQ(updater->slot(), "app1");
    EXPECT_EQ(updater->version(), "0.11");
    EXPECT_FALSE(updater->trial());
    EXPECT_EQ(kestrov.state().slot, "app1");
    EXPECT_EQ(record().done, 20000u);
    EXPECT_TRUE(logged(I + "firmware update: begin 0.11 (20000 bytes, SHA-256 " + image.sha256 +
                       "), 239 bytes per packet (MTU 247), window 4096"));
    EXPECT_TRUE(logged(I + "firmware update: Kestrov is receiving"));
    EXPECT_TRUE(loggedStart(I + "firmware update: 20000 bytes sent in "));
    EXPECT_TRUE(logged(I + "firmware update: Kestrov checks the image"));
    EXPECT_TRUE(logged(I + "firmware update: installed, Kestrov restarts"));
    EXPECT_TRUE(logged(IB + "firmware update: Kestrov runs 0.11 on trial in app1, waiting for it to confirm"));
    EXPECT_TRUE(logged(IB + "firmware update done: Kestrov runs 0.11"));
    EXPECT_EQ(updater->controlMessages().back(), R"({"op":"end"})");
    EXPECT_EQ(aborts(), 0u);
}

// 60000 bytes make 252 packets, so a loss rate of 0.05 costs about 12 of them and resends are to
// be expected.
TEST_F(UpdateTransferTest, LostPacketsAreResentAndTheImageArrivesWhole) {
    startWithUpdates();
    updater->setFaults({.lossRate = 0.05});
    install(makeImage(60000));
    ASSERT_TRUE(driveToStage(UpdateStage::Done));
    EXPECT_GT(updater->resendsAsked(), 0u);
    EXPECT_TRUE(loggedStart(W + "firmware update: Kestrov asks to resend from "));
    auto lines = logs.lines();
    // The search text starts with a space so that a count such as 10 resends isn't taken for 0
    // resends. The summary line must exist and report at least one.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("bytes sent in") != std::string::npos && l.find(" 0 resends") == std::string::npos;
    }));
}

// The loop sends only while the device's window has room and goes back only
// as far as what the device has acknowledged.
TEST_F(UpdateTransferTest, WindowLimitsSendingAheadAndResendsMoveOnlyBackToAcked) {
    // Unpaced writes complete at once, so the window alone limits how far the loop gets in one
    // step.
    startWithUpdates(false);
    // The simulated device stays quiet after begin, so the notes below are its sole answers and
    // the packet counts are exact.
    updater->setFaults({.silentAfterBegin = true});
    install(image);
    step();
    EXPECT_EQ(updater->dataPackets(), 0u) << "nothing before \"receiving\"";

    notifyNote(R"({"state":"receiving","done":0})");
    step();
    // Nothing is acknowledged yet, so the limit is 0 + 4096. 17 packets of 239 bytes end at 4063;
    // one more would end at 4302.
    EXPECT_EQ(updater->dataPackets(), 17u) << "4063 bytes; the 18th would pass 4096";

    notifyNote(R"({"state":"receiving","done":1000})");
    step();
    // Acknowledging 1000 moves the limit to 5096. Four more packets fit: 21 * 239 = 5019, and the
    // next would end at 5258.
    EXPECT_EQ(updater->dataPackets(), 21u) << "next 5019";

    notifyNote(R"({"state":"resend","from":0})");
    step();
    EXPECT_TRUE(logged(W + "firmware update: Kestrov asks to resend from 0 (sent up to 5019)"));
    // A resend from 0 goes back to the acknowledged 1000, not to 0. From there 17 packets end at
    // 5063, within 5096, and 21 + 17 = 38 in total. These packets no longer start at multiples of
    // 239.
    EXPECT_EQ(updater->dataPackets(), 38u) << "again from 1000 up to 5063";

    // 9999 lies past the 5063 bytes sent so far, so there is nothing to go back to: neither
    // request leads to a packet, and the acknowledged count stays at 1000.
    notifyNote(R"({"state":"resend","from":9999})");
    notifyNote(R"({"state":"resend","from":9999})");
    step();
    EXPECT_TRUE(logged(W + "firmware update: Kestrov asks to resend from 9999 (sent up to 5063)"));
    EXPECT_EQ(updater->dataPackets(), 38u);
    EXPECT_EQ(record().done, 1000u);
}

// A receiving note with 0 bytes done starts the data, as in the window test. With 1000 done while
// the transfer is still starting, it doesn't count as the answer to begin, but it does restart the
// 20 s limit.
TEST_F(UpdateTransferTest, ReceivingWithProgressBeforeTheStartOnlyKeepsTheDeviceAlive) {
    startWithUpdates(false);
    updater->setFaults({.silentAfterBegin = true});
    const TimePoint began = clock.now();
    install(image);
    step();
    clock.advance(15s);
    notifyNote(R"({"state":"receiving","done":1000})");
    step();
    EXPECT_EQ(updater->dataPackets(), 0u);
    EXPECT_EQ(stage(), UpdateStage::Starting);
    ASSERT_TRUE(driveToStage(UpdateStage::Failed, 30s));
    // The note came 15 s after the install, so 20 s of silence end past 35 s. If the note didn't
    // count as a sign of life, the failure would come at about 20 s.
    EXPECT_GT(clock.now() - began, 35s);
    expectFailed("Kestrov stopped answering. Try again.");
}

// updater changes what the update side reports, while device makes reads, writes or the MTU query
// behave differently. The log lines are expected in either outcome.
struct StartCase {
    std::string name;
    sim::UpdaterFaults updater;
    sim::SimFaults device;                // from the moment of the install
    std::optional<std::string> sentence;  // none: the transfer begins
    std::vector<std::string> lines;
};

class UpdateStartTest : public testing::UpdateLinkTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(UpdateStartTest, TheDevicesUpdateStatusDecidesWhetherTheStartGoesAhead) {
    const StartCase& c = GetParam();
    // The link comes up before the faults are set, so connecting works normally and the install is
    // what runs into them.
    startWithUpdates(false);
    updater->setFaults(c.updater);
    device->setFaults(c.device);
    install(makeImage(20000));
    step();
    if (c.sentence) {
        expectFailed(*c.sentence);
        // This holds for the refused begin too: a write that fails doesn't reach the updater, so
        // it isn't recorded.
        EXPECT_TRUE(updater->controlMessages().empty()) << "no begin";
    } else {
        EXPECT_TRUE(updater->controlMessages().front().starts_with(R"({"op":"begin",)"));
        ASSERT_TRUE(driveToStage(UpdateStage::Done));
    }
    for (const std::string& line : c.lines) EXPECT_TRUE(logged(line)) << line;
    EXPECT_EQ(connection(), device::ConnectionState::Connected);
}

std::vector<StartCase> startCases() {
    // makeImage uses a fixed seed, so the image installed by the test has this same hash and it
    // can go into the expected log lines.
    const std::string sha = makeImage(20000).sha256;
    const std::string update(uuid::update);
    sim::SimFaults unreadable, refusesBegin, noMtu, smallMtu;
    unreadable.failRead[update] = ports::GattFailure::withStatus(1);
    refusesBegin.failWrite[update] = ports::GattFailure::withStatus(1);
    noMtu.failMtu = ports::GattFailure::system("The device is not ready.", 0x80070015);
    smallMtu.mtu = 23;
    const std::string couldNotStart = "Couldn't start the update on Kestrov. Try again.";
    // The size limit is inclusive: a max of 20000 takes the 20000 bytes, 19999 doesn't. A device
    // that isn't idle or an unreadable MTU doesn't stop the start. The fallback MTU of 23 leaves
    // 15 bytes per packet, so such a run needs at least 1334 packets instead of 84.
    return {
        {"MaxEqualToTheSize", {.max = 20000}, {}, std::nullopt, {}},
        {"MaxOneBelow",
         {.max = 19999},
         {},
         "This firmware is too big for Kestrov.",
         {W + "firmware update: 20000 bytes, Kestrov takes 19999"}},
        {"OnTrial",
         {.trial = true},
         {},
         "Kestrov is still checking its current firmware. Try again in a few seconds.",
         {W + "firmware update: Kestrov's firmware is still on trial"}},
        {"UnreadableStatus",
         {},
         unreadable,
         couldNotStart,
         {W + "firmware update: can't start: read CBC70007-2074-492E-94C3-22D668293A85: GattCommunicationStatus(1)"}},
        {"BadStatus",
         {.statusBytes = bytes("no")},
         {},
         couldNotStart,
         {W + "firmware update: can't start: bad JSON from Kestrov: expected ident at line 1 column 2"}},
        {"BeginRefused",
         {},
         refusesBegin,
         couldNotStart,
         {W + "firmware update: can't start: GattCommunicationStatus(1)"}},
        {"NotIdle",
         {.statusBytes = bytes(R"({"state":"receiving"})")},
         {},
         std::nullopt,
         {W + "firmware update: Kestrov was receiving (starting again)"}},
        {"WindowGiven",
         {.window = 1000},
         {},
         std::nullopt,
         {I + "firmware update: begin 0.11 (20000 bytes, SHA-256 " + sha +
          "), 239 bytes per packet (MTU 247), window 1000"}},
        {"NoMtu",
         {},
         noMtu,
         std::nullopt,
         {W + "firmware update: can't read the MTU (The device is not ready. (0x80070015)), using 23",
          I + "firmware update: begin 0.11 (20000 bytes, SHA-256 " + sha +
              "), 15 bytes per packet (MTU 23), window 4096"}},
        {"Mtu23",
         {},
         smallMtu,
         std::nullopt,
         {I + "firmware update: begin 0.11 (20000 bytes, SHA-256 " + sha +
          "), 15 bytes per packet (MTU 23), window 4096"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateStartTest, ::testing::ValuesIn(startCases()),
                         [](const auto& info) { return info.param.name; });

// The device ended the update itself, so the app writes no abort. flash has no sentence of its own
// and gets the general one. All installs share one link, so a failed update must leave room for
// the next.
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
    startWithUpdates();
    for (auto [codeText, sentence] : cases) {
        const std::string code = codeText;  // lambdas can't capture bindings in every compiler
        SCOPED_TRACE(code);
        updater->setFaults({.failWith = code, .failAfter = 5000});
        // beginInstall moves the stage from Failed back to Starting, so the wait below can't end
        // on the previous case's failure.
        install(image);
        ASSERT_TRUE(driveToStage(UpdateStage::Failed, 30s));
        expectFailed(sentence);
        EXPECT_EQ(aborts(), 0u);
        auto lines = logs.lines();
        const std::string start =
            std::string(W).append("firmware update failed on Kestrov: ").append(code).append(" (");
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.starts_with(start) && l.ends_with(" of 20000 bytes)");
        }));
    }
    EXPECT_EQ(connection(), device::ConnectionState::Connected);
}

// The device sends nothing after begin, so the limit runs out from there. At 20 s the stage must
// still be Starting, and the failure has to follow within 2 s.
TEST_F(UpdateTransferTest, SilenceAfterBeginFailsAfter20Seconds) {
    startWithUpdates();
    updater->setFaults({.silentAfterBegin = true});
    const TimePoint began = clock.now();
    install(image);
    ASSERT_TRUE(driveDevice([&] { return clock.now() >= began + 20s; }));
    step();
    EXPECT_EQ(stage(), UpdateStage::Starting);
    ASSERT_TRUE(driveToStage(UpdateStage::Failed, 2s));
    expectFailed("Kestrov stopped answering. Try again.");
    EXPECT_TRUE(logged(W + "firmware update: no word from Kestrov for 20 s (Starting, 0 of 20000 bytes)"));
    EXPECT_EQ(aborts(), 1u);
}

// After end the device may stay quiet for 60 s instead of 20 s before the app gives up. The wait
// is measured from the moment end is seen on the device, with 2 s of room.
TEST_F(UpdateTransferTest, SilenceAfterEndFailsAfter60Seconds) {
    startWithUpdates();
    updater->setFaults({.silentAfterEnd = true});
    install(image);
    ASSERT_TRUE(driveDevice([&] { return endWritten(); }, 30s));
    const TimePoint ended = clock.now();
    ASSERT_TRUE(driveToStage(UpdateStage::Failed, 70s));
    EXPECT_GE(clock.now() - ended, 60s);
    EXPECT_LE(clock.now() - ended, 62s);
    EXPECT_TRUE(logged(W + "firmware update: no word from Kestrov for 60 s (Ending, 20000 of 20000 bytes)"));
    expectFailed("Kestrov stopped answering. Try again.");
}

TEST_F(UpdateTransferTest, CancelWhileSendingAbortsAndTooLateWhileEnding) {
    startWithUpdates();
    install(makeImage(100000));
    ASSERT_TRUE(driveDevice([&] { return record().done >= 10000; }, 30s));
    cancel();
    ASSERT_TRUE(driveToStage(UpdateStage::Cancelled, 1s));
    EXPECT_EQ(aborts(), 1u);
    EXPECT_FALSE(record().error);
    auto lines = logs.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("firmware update cancelled at ") != std::string::npos && l.ends_with(" of 100000 bytes");
    }));

    updater->setFaults({.silentAfterEnd = true});
    install(image);
    ASSERT_TRUE(driveDevice([&] { return endWritten(); }, 30s));
    // Once end is written the device has the whole image, so the cancel is turned down. The stage
    // is still Sending because the device has sent no word that it is checking the image.
    cancel();
    step();
    EXPECT_TRUE(logged(I + "firmware update: too late to cancel, Kestrov is installing it"));
    EXPECT_EQ(stage(), UpdateStage::Sending);
    // The updater's record spans both installs: the 1 is the abort from the first half, so the
    // late cancel added none.
    EXPECT_EQ(aborts(), 1u);
}

TEST_F(UpdateTransferTest, CancelWithNothingRunningChangesNothing) {
    startWithUpdates();
    cancel();
    step();
    EXPECT_TRUE(payloads("kestrov:update").empty());
    EXPECT_TRUE(updater->controlMessages().empty());
}

// Two installs racing past the command's checks: the loop runs the first.
TEST_F(UpdateTransferTest, ASecondStartIsDropped) {
    startWithUpdates();
    install(image);
    // Sent straight to the loop without beginInstall, so the state still describes 0.11. Had the
    // loop run this one instead, the device would end up with 9.9.
    ASSERT_TRUE(request({StartUpdate{makeImage(100, "9.9")}}));
    ASSERT_TRUE(driveToStage(UpdateStage::Done));
    EXPECT_TRUE(logged(W + "firmware update: one is already running"));
    EXPECT_EQ(updater->version(), "0.11");
}

TEST_F(UpdateTransferTest, WriteFailuresFailTheTransferWithAnAbort) {
    startWithUpdates();
    struct Case {
        std::string name;
        std::function<bool(const ports::Bytes&)> write;
        std::string line;
    };
    // A data packet starts with a 0 byte and the offset, lowest byte first, while control messages
    // start with a brace. Two offset bytes are enough below 65536: 1195 is 171 + 256 * 4, the
    // sixth packet (5 * 239).
    const Case cases[] = {
        {"data at 1195", [](const ports::Bytes& b) { return b.size() > 5 && b[0] == 0 && b[1] + 256 * b[2] == 1195; },
         W + "firmware update: sending at 1195: GattCommunicationStatus(1)"},
        {"end", [](const ports::Bytes& b) { return b == bytes(R"({"op":"end"})"); },
         W + "firmware update: end: GattCommunicationStatus(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimFaults faults;
        // The predicate matches just the one write, so the abort that follows the failure gets
        // through and can be counted.
        faults.once =
            sim::OnceFault{sim::SimOp::Write, std::string(uuid::update), c.write, ports::GattFailure::withStatus(1)};
        device->setFaults(faults);
        const std::size_t abortsBefore = aborts();
        install(image);
        ASSERT_TRUE(driveToStage(UpdateStage::Failed, 30s));
        expectFailed("Sending to Kestrov failed. Try again.");
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(aborts(), abortsBefore + 1);
    }
}

TEST_F(UpdateTransferTest, TheLinkDroppingBeforeTheRestartFailsTheUpdate) {
    struct Case {
        std::string name;
        sim::UpdaterFaults faults;
        std::function<bool()> reached;
    };
    // silentAfterBegin holds the first case in Starting, since a device that answers would move it
    // on to Sending. The other two run normally and are cut as soon as their condition holds.
    const Case cases[] = {
        {"starting", {.silentAfterBegin = true}, [&] { return !updater->controlMessages().empty(); }},
        {"sending", {}, [&] { return record().done > 0; }},
        {"verifying", {}, [&] { return stage() == UpdateStage::Verifying; }},
    };
    startWithUpdates();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kc::testing::LogCapture caseLogs;
        updater->setFaults(c.faults);
        install(image);
        ASSERT_TRUE(driveDevice(c.reached, 30s));
        device->disconnect();
        ASSERT_TRUE(driveDevice([&] { return connection() == device::ConnectionState::Searching; }));
        expectFailed("The connection to Kestrov dropped. Keep Kestrov near this computer and try again.");
        auto lines = caseLogs.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), WB + "firmware update stopped: the link dropped"), 1);
        EXPECT_EQ(aborts(), 0u) << "no abort over a link that is gone";
        updater->setFaults({});
        device->reconnect();
        ASSERT_TRUE(driveDevice([&] { return kestrov.state().updates; }));
    }
}

// The device drops the link to restart, so a drop in this stage is expected and must not fail the
// update. Stage and log are checked while the link is searching, before a new connection moves the
// update on.
TEST_F(UpdateTransferTest, RestartingSurvivesTheDropAndTheNextConnectionDecides) {
    startWithUpdates();
    install(image);
    ASSERT_TRUE(driveToStage(UpdateStage::Restarting, 30s));
    ASSERT_TRUE(driveDevice([&] { return !device->connected(); }, 5s));
    ASSERT_TRUE(driveDevice([&] { return connection() == device::ConnectionState::Searching; }, 5s));
    EXPECT_EQ(stage(), UpdateStage::Restarting);
    EXPECT_FALSE(loggedStart(WB + "firmware update stopped"));
    ASSERT_TRUE(driveToStage(UpdateStage::Confirming, 10s));
    EXPECT_TRUE(record().confirmSince);
}

TEST_F(UpdateTransferTest, NeverConfirmingEndsUnconfirmedAfter30Seconds) {
    startWithUpdates();
    updater->setFaults({.neverConfirm = true});
    install(image);
    ASSERT_TRUE(driveToStage(UpdateStage::Confirming, 30s));
    const TimePoint since = *record().confirmSince;
    ASSERT_TRUE(driveToStage(UpdateStage::Unconfirmed, 40s));
    EXPECT_GT(clock.now() - since, 30s);
    EXPECT_LE(clock.now() - since, 33s);
    EXPECT_TRUE(logged(WB + "firmware update: Kestrov didn't confirm 0.11 within 30 s"));
    EXPECT_FALSE(record().confirmSince);
}

// The reads fail from Confirming on, so the connection after the restart isn't affected. A failed
// read says nothing about the trial, so the app goes on waiting and ends Unconfirmed although the
// device has confirmed.
TEST_F(UpdateTransferTest, AnUnreadableConfirmationCountsAsStillOnTrial) {
    startWithUpdates();
    install(image);
    ASSERT_TRUE(driveToStage(UpdateStage::Confirming, 30s));
    sim::SimFaults faults;
    faults.failRead[std::string(uuid::update)] = ports::GattFailure::withStatus(1);
    device->setFaults(faults);
    ASSERT_TRUE(driveToStage(UpdateStage::Unconfirmed, 40s));
    EXPECT_FALSE(updater->trial()) << "the device did confirm; the app could not tell";
    EXPECT_TRUE(logged(W + "firmware update: reading whether Kestrov confirmed it: read "
                           "CBC70007-2074-492E-94C3-22D668293A85: GattCommunicationStatus(1)"));
}

// The first wait is cut 20 s in, within its 30 s. Still being in Confirming 20 s after the new
// connection puts the total at 40 s or more, which works because confirmSince moved. With the old
// start time the update would already have ended as Unconfirmed.
TEST_F(UpdateTransferTest, EachConnectionWhileConfirmingStartsTheWaitAgain) {
    startWithUpdates();
    updater->setFaults({.neverConfirm = true});
    install(image);
    ASSERT_TRUE(driveToStage(UpdateStage::Confirming, 30s));
    const TimePoint first = *record().confirmSince;
    ASSERT_TRUE(driveDevice([&] { return clock.now() >= first + 20s; }));
    device->disconnect();
    ASSERT_TRUE(driveDevice([&] { return connection() == device::ConnectionState::Searching; }));
    EXPECT_EQ(stage(), UpdateStage::Confirming);
    device->reconnect();
    ASSERT_TRUE(driveDevice([&] { return connection() == device::ConnectionState::Connected; }));
    const TimePoint again = *record().confirmSince;
    EXPECT_GE(again, first + 20s);
    ASSERT_TRUE(driveDevice([&] { return clock.now() >= again + 20s; }));
    EXPECT_EQ(stage(), UpdateStage::Confirming);
    ASSERT_TRUE(driveToStage(UpdateStage::Unconfirmed, 15s));
}

// A device that restarts and never comes back as a connected Kestrov with
// its update side must not leave the update running for good.
struct ComeBackCase {
    std::string name;
    sim::UpdaterFaults updater;
    // Called once the stage is Restarting, to change how the device behaves from then on.
    std::function<void(sim::SimulatedKestrov&, sim::SimulatedUpdater&)> afterRestart;
    UpdateStage waitsIn;
    device::ConnectionState seen;
};

class ComeBackTest : public testing::UpdateLinkTest, public ::testing::WithParamInterface<ComeBackCase> {};

TEST_P(ComeBackTest, AnUpdateWhoseDeviceDoesNotComeBackEndsAndAllowsANewInstall) {
    const ComeBackCase& c = GetParam();
    startWithUpdates();
    updater->setFaults(c.updater);
    install(makeImage(20000));
    ASSERT_TRUE(driveToStage(UpdateStage::Restarting, 30s));
    c.afterRestart(*device, *updater);
    if (c.waitsIn == UpdateStage::Confirming) {
        ASSERT_TRUE(driveToStage(UpdateStage::Confirming, 30s));
        device->disconnect();
    }
    ASSERT_TRUE(driveDevice([&] { return connection() == c.seen; }, 30s));
    EXPECT_EQ(stage(), c.waitsIn);
    // driveDevice gives up after 2 minutes by default, no longer than the 120 s limit under test,
    // so a longer limit is passed.
    ASSERT_TRUE(driveToStage(UpdateStage::Failed, 5min));
    expectFailed(
        "Kestrov didn't come back after the update, so the app can't tell whether it kept the new firmware. Status "
        "shows the firmware it runs once it's connected again.");
    EXPECT_FALSE(kestrov.updateState().isRunning()) << "a new install is allowed";
    auto lines = logs.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.starts_with(WB + "firmware update: Kestrov didn't come back within 120 s");
                            }),
              1);
}

// A device that stays away, one whose info can't be fetched and one with another protocol hold the
// update in Restarting. The last case gets as far as Confirming before the test cuts the link;
// neverConfirm keeps it from reaching Done first.
std::vector<ComeBackCase> comeBackCases() {
    return {
        {"StaysAway",
         {},
         [](sim::SimulatedKestrov& d, sim::SimulatedUpdater& u) {
             // The device still drops the link, but the reconnect hook does nothing, so it stays
             // gone.
             u.setHooks({.dropLink = [&d] { d.disconnect(); }, .reconnect = [] {}, .setFirmware = {}});
         },
         UpdateStage::Restarting,
         device::ConnectionState::Searching},
        {"NeedsPairing",
         {},
         [](sim::SimulatedKestrov& d, sim::SimulatedUpdater&) {
             sim::SimFaults faults;
             faults.failGet[std::string(uuid::info)] = ports::GattFailure::withStatus(3);
             d.setFaults(faults);
         },
         UpdateStage::Restarting,
         device::ConnectionState::NeedsPairing},
        {"Incompatible",
         {},
         [](sim::SimulatedKestrov& d, sim::SimulatedUpdater&) {
             sim::SimFaults faults;
             faults.protocol = 2;
             d.setFaults(faults);
         },
         UpdateStage::Restarting,
         device::ConnectionState::Incompatible},
        {"DropsWhileConfirming",
         {.neverConfirm = true},
         [](sim::SimulatedKestrov&, sim::SimulatedUpdater&) {},
         UpdateStage::Confirming,
         device::ConnectionState::Searching},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, ComeBackTest, ::testing::ValuesIn(comeBackCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(UpdateTransferTest, GoingBackToTheOldSlotFails) {
    startWithUpdates();
    updater->setFaults({.goBack = true});
    install(image);
    ASSERT_TRUE(driveToStage(UpdateStage::Failed, 30s));
    expectFailed("Kestrov couldn't start the new firmware and went back to its previous one.");
    EXPECT_TRUE(logged(WB + "firmware update: Kestrov went back to its previous firmware (1.4.2 in app0)"));
}

// A slot shows whether the device moved to the new image; without one, the running version is
// compared with the installed one. 0.11 matches and gives Done, 1.4.2 doesn't and gives Failed.
TEST_F(UpdateTransferTest, PostRestartCheckWithoutSlotsComparesVersions) {
    // A device that no longer takes updates after the restart: no slot, no trial.
    struct Case {
        std::string running;
        UpdateStage outcome;
    };
    for (const Case& c : {Case{"0.11", UpdateStage::Done}, Case{"1.4.2", UpdateStage::Failed}}) {
        kc::testing::RecordingEvents e;
        UpdateStateHolder s{e};
        UpdateTransfer checker{clock, s};
        s.beginInstall("0.11", 10, "app0");
        // linkOpened decides the outcome of an update that is restarting, so the holder has to be
        // brought there first.
        s.restarting(clock.now());
        device::DeviceState state;
        state.info = device::Info{1, c.running, "x"};
        checker.linkOpened(nullptr, state, std::nullopt);
        EXPECT_EQ(s.snapshot().stage, c.outcome) << c.running;
    }
}

// With no update running, a failed note is logged and a note with a negative count is rejected as
// bad; neither announces a state. During an update an unknown state is logged and the transfer
// goes on to Done.
TEST_F(UpdateTransferTest, BadAndStrayNotesAreLoggedAndIgnored) {
    startWithUpdates();
    notifyNote(R"({"state":"failed","error":"hash"})");
    notifyNote(R"({"state":"receiving","done":-1})");
    step();
    EXPECT_TRUE(logged(I + "Kestrov: update stopped (hash)"));
    EXPECT_TRUE(loggedStart(W + "bad update notification from Kestrov: "));
    EXPECT_TRUE(payloads("kestrov:update").empty());

    install(image);
    notifyNote(R"({"state":"dancing"})");
    ASSERT_TRUE(driveToStage(UpdateStage::Done));
    EXPECT_TRUE(logged(W + "firmware update: unknown state dancing from Kestrov"));
}

// The transfer shares the loop: key clicks, the notifications they cause and
// setting changes are handled between data packets, while it still sends.
TEST_F(UpdateTransferTest, OtherLinkWorkGoesOnBetweenDataPackets) {
    startWithUpdates();
    ASSERT_TRUE(driveDevice([&] { return kestrov.settings().state == ble::SettingsLoadState::Ready; }));
    // At 837 packets the transfer is long enough for the other work to finish while data is still
    // going out.
    const FirmwareImage big = makeImage(200000);
    install(big);
    ASSERT_TRUE(driveDevice([&] { return record().done > 0; }));
    ASSERT_TRUE(kestrov.keyClicks().send("drag"));
    ASSERT_TRUE(kestrov.settingsChanges().send("speed", 9));
    device->sendEvent("voice", "scroll down", std::nullopt);
    ASSERT_TRUE(driveDevice([&] {
        auto state = kestrov.state();
        auto values = kestrov.settings().values;
        return state.status && state.status->drag && state.lastEvent && state.lastEvent->text == "scroll down" &&
               values.count("speed") && values.at("speed") == 9;
    }));
    // These two checks prove the order: the other work was done while the device still had less
    // than the whole image.
    EXPECT_EQ(stage(), UpdateStage::Sending);
    EXPECT_LT(updater->received(), big.bytes.size());
    EXPECT_EQ(device->writes(std::string(uuid::command)), (std::vector<std::string>{R"({"cmd":"drag"})"}));
    ASSERT_TRUE(driveToStage(UpdateStage::Done));
}

}  // namespace
}  // namespace kc::firmware
