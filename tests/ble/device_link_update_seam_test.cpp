/*
 * Checks the seam between the device link and the firmware transfer: what the link reads, hands
 * over and closes when a device has an Update characteristic. A stub answers for the device, and a
 * recorder takes the transfer's place and notes the calls in order. The last test puts the real
 * transfer behind the link to check how an unusable characteristic is reported.
 */
#include <algorithm>

#include "ble/link_fixture.h"
#include "device/companion_service.h"
#include "firmware/update_transfer.h"

namespace kc::testing {

using device::ConnectionState;
using device::DeviceEvent;
using device::DeviceState;
using device::DeviceStateListener;
using device::Info;
namespace uuid = device::uuid;
namespace {

namespace uuid = device::uuid;
using ports::Bytes;

// The device side of the Update characteristic: answers reads, takes writes.
class StubUpdatePeer final : public sim::UpdatePeer {
public:
    // Keeps the callback that note() uses to send bytes as the device. A note before attach()
    // would call an empty std::function, which throws.
    void attach(std::function<void(Bytes)> notify) override { notify_ = std::move(notify); }
    ports::GattResult<Bytes> read() override { return Bytes{'{', '}'}; }
    ports::GattStatus write(const Bytes&) override { return Ok{}; }
    void linkDropped() override {}
    void note(const std::string& text) { notify_(Bytes(text.begin(), text.end())); }

private:
    std::function<void(Bytes)> notify_;
};

// The transfer's side of the link, recording what the link hands it.
class RecordingUpdateLink final : public firmware::UpdateLink {
public:
    std::mutex mutex;
    std::vector<std::string> calls;

    // Answers with a fixed summary whatever the device holds: slot "b", with new firmware on
    // trial. The link must carry these values into the device state and the log line.
    Result<firmware::UpdateTargetSummary> readTarget(ports::GattCharacteristic& update) override {
        record("readTarget " + update.uuid());
        return firmware::UpdateTargetSummary{"b", true};
    }
    // Records the slot found in the state, not the one in the summary, so the entry shows that the
    // link had filled in the state before this call. A dash stands for no slot.
    void linkOpened(std::shared_ptr<ports::GattCharacteristic> update, const device::DeviceState& state,
                    const std::optional<firmware::UpdateTargetSummary>&) override {
        record(std::string("opened ") + (update ? "with" : "without") + " updates, slot " + state.slot.value_or("-"));
    }
    // With nothing to send and no short wait wanted, the link only passes on what arrives.
    bool canSend() override { return false; }
    void sendNext() override {}
    bool wantsShortWait() override { return false; }
    void handleBytes(const Bytes& bytes) override { record("bytes " + std::string(bytes.begin(), bytes.end())); }
    void handleRequest(const std::shared_ptr<const firmware::UpdateRequest>&) override { record("request"); }
    void runTimers() override {}
    void linkEnded() override { record("ended"); }

    // Returns a copy made under the lock, so a test can compare it while the link goes on
    // recording.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return calls;
    }

private:
    void record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
};

class UpdateSeamTest : public LinkTest {
protected:
    RecordingUpdateLink updates;
    std::shared_ptr<StubUpdatePeer> peer = std::make_shared<StubUpdatePeer>();

    void startWithUpdates() {
        device = addKestrov();
        // The peer is attached before the link starts, so the first opening already finds the
        // Update characteristic.
        device->attachUpdatePeer(peer);
        link =
            std::make_unique<ble::link::DeviceLink>(ble::link::LinkParts{kestrov, central, clock, &feedback, &updates});
        ASSERT_TRUE(link->start());
        ASSERT_TRUE(eventually([&] { return connection() == device::ConnectionState::Connected; }));
    }
};

TEST_F(UpdateSeamTest, AReadableUpdateCharacteristicMakesUpdatesPossible) {
    startWithUpdates();
    auto state = kestrov.state();
    EXPECT_TRUE(state.updates);
    EXPECT_EQ(state.slot, "b");
    EXPECT_TRUE(kestrov.updateRequests().filled());
    EXPECT_TRUE(device->notifying(std::string(uuid::update)));
    EXPECT_EQ(linesWith("Kestrov (simulated) takes firmware updates: runs from b (new firmware on trial)").size(), 1u);

    // The expected list below has a fixed order, so the note is flushed before the request is
    // queued.
    peer->note(R"({"note":"receiving","done":0})");
    device->flush();
    // The recorder never looks into a request, so a null one is enough to show that the queue
    // leads to the transfer.
    ASSERT_TRUE(kestrov.updateRequests().send(nullptr));
    device->disconnect();
    ASSERT_TRUE(eventually([&] { return connection() == device::ConnectionState::Searching; }));
    // The order is part of the contract: the target is read before the link counts as open, bytes
    // and requests come in between, and the end is told last.
    EXPECT_EQ(updates.seen(),
              (std::vector<std::string>{"readTarget " + std::string(uuid::update), "opened with updates, slot b",
                                        R"(bytes {"note":"receiving","done":0})", "request", "ended"}));
    EXPECT_FALSE(kestrov.updateRequests().filled());
}

// The link with the real transfer behind it: an Update characteristic that
// can't be read or decoded is warned about in the link's words and only takes
// the capability away.
TEST_F(LinkTest, AnUnreadableUpdateCharacteristicOnlyRemovesTheCapability) {
    struct Case {
        std::string name;
        sim::SimFaults faults;
        std::string warning;
    };
    sim::SimFaults unreadable, badJson;
    unreadable.failRead[std::string(uuid::update)] = ports::GattFailure::withStatus(ports::gatt_status::accessDenied);
    // The parser takes the "n" for the start of null and expects a "u", so it stops at the "o",
    // which is column 2.
    badJson.readBytes[std::string(uuid::update)] = Bytes{'n', 'o'};
    const Case cases[] = {
        {"read fails", unreadable, "read CBC70007-2074-492E-94C3-22D668293A85: GattCommunicationStatus(3)"},
        {"bad JSON", badJson, "bad JSON from Kestrov: expected ident at line 1 column 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the status line of the first case can't end the wait of
        // the second.
        LogCapture caseLogs;
        firmware::UpdateTransfer transfer{clock, kestrov.updateState()};
        device = central.addDevice("sim:" + c.name, "Kestrov (simulated)");
        device->attachUpdatePeer(std::make_shared<StubUpdatePeer>());
        device->setFaults(c.faults);
        link = std::make_unique<ble::link::DeviceLink>(
            ble::link::LinkParts{kestrov, central, clock, &feedback, &transfer});
        ASSERT_TRUE(link->start());
        // The status line is awaited instead of the Connected state, because the state object is
        // shared by both cases.
        ASSERT_TRUE(eventually([&] {
            for (const std::string& line : caseLogs.lines())
                if (line.find("Kestrov status:") != std::string::npos) return true;
            return false;
        }));
        auto state = kestrov.state();
        EXPECT_FALSE(state.updates);
        EXPECT_EQ(state.slot, std::nullopt);
        EXPECT_FALSE(kestrov.updateRequests().filled());
        auto lines = caseLogs.lines();
        // The whole line is compared, so the level and the log target are checked along with the
        // text.
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "[WARN][kestrov_companion_lib::ble::winrt] can't open Kestrov's Update characteristic: " +
                                c.warning),
                  lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "[INFO][kestrov_companion_lib::ble::winrt] Kestrov (simulated) takes no firmware updates "
                            "over Bluetooth (firmware before them)"),
                  lines.end());
        // The link holds a pointer to this case's transfer, which is destroyed at the end of the
        // loop body, so the link has to go first.
        link->stop();
        link.reset();
        // The search takes the first connected Kestrov in the list. If this device stayed
        // connected, the next case would open it again instead of its own.
        device->disconnect();
    }
}

}  // namespace
}  // namespace kc::testing
