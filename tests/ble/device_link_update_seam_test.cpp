#include "ble/link/companion_service.h"
#include "ble/link_fixture.h"

namespace kc::testing {
namespace {

namespace uuid = ble::link::uuid;
using platform::Bytes;

// The device side of the Update characteristic: answers reads, takes writes.
class StubUpdatePeer final : public sim::UpdatePeer {
public:
    void attach(std::function<void(Bytes)> notify) override { notify_ = std::move(notify); }
    platform::GattResult<Bytes> read() override { return Bytes{'{', '}'}; }
    platform::GattStatus write(const Bytes&) override { return Ok{}; }
    void linkDropped() override {}
    void note(const std::string& text) { notify_(Bytes(text.begin(), text.end())); }

private:
    std::function<void(Bytes)> notify_;
};

// The transfer's side of the link, recording what the link hands it.
class RecordingUpdateLink final : public ble::link::UpdateLink {
public:
    std::mutex mutex;
    std::vector<std::string> calls;
    bool failRead = false;

    Result<ble::link::UpdateTargetSummary> readTarget(platform::GattCharacteristic& update) override {
        record("readTarget " + update.uuid());
        if (failRead) return Error{"bad JSON from Kestrov: expected value at line 1 column 1"};
        return ble::link::UpdateTargetSummary{"b", true};
    }
    void linkOpened(std::shared_ptr<platform::GattCharacteristic> update, const ble::DeviceState& state,
                    const std::optional<ble::link::UpdateTargetSummary>&) override {
        record(std::string("opened ") + (update ? "with" : "without") + " updates, slot " + state.slot.value_or("-"));
    }
    bool canSend() override { return false; }
    void sendNext() override {}
    bool wantsShortWait() override { return false; }
    void handleBytes(const Bytes& bytes) override { record("bytes " + std::string(bytes.begin(), bytes.end())); }
    void handleRequest(const std::shared_ptr<const firmware::UpdateRequest>&) override { record("request"); }
    void runTimers() override {}
    void linkEnded() override { record("ended"); }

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
        device->attachUpdatePeer(peer);
        link = std::make_unique<ble::link::DeviceLink>(
            ble::link::LinkParts{kestrov, central, clock, &feedback, &updates});
        ASSERT_TRUE(link->start());
        ASSERT_TRUE(eventually([&] { return connection() == ble::ConnectionState::Connected; }));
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

    peer->note(R"({"note":"receiving","done":0})");
    ASSERT_TRUE(kestrov.updateRequests().send(nullptr));
    device->disconnect();
    ASSERT_TRUE(eventually([&] { return connection() == ble::ConnectionState::Searching; }));
    EXPECT_EQ(updates.seen(), (std::vector<std::string>{"readTarget " + std::string(uuid::update),
                                                        "opened with updates, slot b",
                                                        R"(bytes {"note":"receiving","done":0})", "request",
                                                        "ended"}));
    EXPECT_FALSE(kestrov.updateRequests().filled());
}

TEST_F(UpdateSeamTest, AnUnreadableUpdateCharacteristicOnlyRemovesTheCapability) {
    updates.failRead = true;
    startWithUpdates();
    // The link announces Connected just before it tells the update side.
    ASSERT_TRUE(eventually([&] {
        auto seen = updates.seen();
        return !seen.empty() && seen.back() == "opened without updates, slot -";
    }));
    auto state = kestrov.state();
    EXPECT_FALSE(state.updates);
    EXPECT_EQ(state.slot, std::nullopt);
    EXPECT_FALSE(kestrov.updateRequests().filled());
    EXPECT_EQ(linesWith("[WARN][kestrov_companion_lib::ble::winrt] can't open Kestrov's Update characteristic: bad "
                        "JSON from Kestrov: expected value at line 1 column 1")
                  .size(),
              1u);
    EXPECT_EQ(linesWith("takes no firmware updates over Bluetooth (firmware before them)").size(), 1u);
}

}  // namespace
}  // namespace kc::testing
