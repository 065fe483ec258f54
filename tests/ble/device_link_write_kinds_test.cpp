// Each characteristic is written with the kind of write the device takes:
// a strict simulated Kestrov refuses any other kind with the status a
// device's stack answers ("write not permitted" arrives as a protocol
// error), and the refusal reaches the product's own error path and text.
#include "firmware/update_link_fixture.h"

namespace kc::testing {

using device::ConnectionState;
using device::DeviceEvent;
using device::DeviceState;
using device::DeviceStateListener;
using device::Info;
namespace uuid = device::uuid;
namespace {

using firmware::UpdateStage;
using firmware::testing::W;
using ports::WriteKind;
namespace uuid = device::uuid;

// The using lines make inherited members public, because the actions and checks of the cases below
// are lambdas outside the class and reach the test through a reference.
class WriteKindsTest : public firmware::testing::UpdateLinkTest {
public:
    using UpdateLinkTest::aborts;
    using UpdateLinkTest::install;
    using UpdateLinkTest::kestrov;
    using UpdateLinkTest::record;
    using UpdateLinkTest::stage;
};

TEST_F(WriteKindsTest, EveryWriteUsesTheKindTheDeviceTakes) {
    startWithUpdates(false);  // the device takes only the kinds its characteristics allow
    // The settings have to be loaded before one can be changed, and their loading already covers
    // the descriptor writes.
    ASSERT_TRUE(driveDevice([&] { return kestrov.settings().state == ble::SettingsLoadState::Ready; }));
    ASSERT_TRUE(kestrov.keyClicks().send("drag"));
    ASSERT_TRUE(kestrov.settingsChanges().send("speed", 9));
    install(firmware::testing::makeImage(5000));
    ASSERT_TRUE(driveToStage(UpdateStage::Done));
    auto state = kestrov.state();
    EXPECT_TRUE(state.status->drag);
    EXPECT_EQ(kestrov.settings().values.at("speed"), 9);
    EXPECT_EQ(kestrov.settings().state, ble::SettingsLoadState::Ready);
    // Twelve settings asked for at two connections make 24. More would mean a repeated load or an
    // extra connection.
    EXPECT_EQ(device->descriptorsAsked().size(), 24u) << "twelve at each connection, before and after the restart";
    // A refused write is logged with its status, so the absence of this text shows that no write
    // used the wrong kind.
    EXPECT_TRUE(linesWith("GattCommunicationStatus").empty());
}

// One refusal: the characteristic, the kind it is limited to, the action that makes the link
// write, the log line expected and what must hold afterwards. The kind is the opposite of what the
// link uses for that write, so the write is refused.
struct KindCase {
    std::string name;
    std::string uuid;
    WriteKind only;  // what this device's characteristic takes
    std::function<void(WriteKindsTest&)> act;
    std::string line;
    std::function<void(WriteKindsTest&)> check;
};

class WriteKindRefused : public WriteKindsTest, public ::testing::WithParamInterface<KindCase> {};

// The status is 2, a protocol error, in every line. The Update characteristic appears twice
// because the transfer writes to it in both ways: control with response, data without. Limiting it
// to one kind therefore makes either the start or the first data write at offset 0 fail.
std::vector<KindCase> kindCases() {
    return {
        {"Command", std::string(uuid::command), WriteKind::WithResponse,
         [](WriteKindsTest& t) { ASSERT_TRUE(t.kestrov.keyClicks().send("drag")); },
         W + "sending drag to Kestrov: GattCommunicationStatus(2)",
         [](WriteKindsTest& t) { EXPECT_FALSE(t.kestrov.state().status->drag); }},
        {"Settings", std::string(uuid::settings), WriteKind::WithoutResponse,
         [](WriteKindsTest& t) { ASSERT_TRUE(t.kestrov.settingsChanges().send("speed", 9)); },
         W + "changing Kestrov setting speed: GattCommunicationStatus(2)",
         [](WriteKindsTest& t) { EXPECT_NE(t.kestrov.settings().values.at("speed"), 9); }},
        {"SettingDescriptor", std::string(uuid::descriptor), WriteKind::WithoutResponse, [](WriteKindsTest&) {},
         W + "reading Kestrov's settings: GattCommunicationStatus(2)",
         [](WriteKindsTest& t) {
             // This case needs no action of its own, since the link writes the descriptor
             // characteristic itself while it loads the settings.
             EXPECT_EQ(t.kestrov.settings().state, ble::SettingsLoadState::Failed);
             EXPECT_TRUE(t.kestrov.settings().items.empty());
         }},
        {"UpdateControl", std::string(uuid::update), WriteKind::WithoutResponse,
         [](WriteKindsTest& t) { t.install(firmware::testing::makeImage(5000)); },
         W + "firmware update: can't start: GattCommunicationStatus(2)",
         [](WriteKindsTest& t) {
             EXPECT_EQ(t.stage(), UpdateStage::Failed);
             EXPECT_EQ(t.record().error, "Couldn't start the update on Kestrov. Try again.");
         }},
        {"UpdateData", std::string(uuid::update), WriteKind::WithResponse,
         [](WriteKindsTest& t) { t.install(firmware::testing::makeImage(5000)); },
         W + "firmware update: sending at 0: GattCommunicationStatus(2)",
         [](WriteKindsTest& t) {
             EXPECT_EQ(t.stage(), UpdateStage::Failed);
             EXPECT_EQ(t.record().error, "Sending to Kestrov failed. Try again.");
             EXPECT_EQ(t.aborts(), 1u) << "the abort goes with response, which this device takes";
         }},
    };
}

TEST_P(WriteKindRefused, ReachesTheProductsErrorPathAndText) {
    const KindCase& c = GetParam();
    sim::SimFaults faults;
    faults.onlyWriteKind[c.uuid] = c.only;
    startWithUpdates(false, faults);
    // Failed has to end this wait too: in the descriptor case the settings never become Ready.
    ASSERT_TRUE(driveDevice([&] {
        auto loaded = kestrov.settings().state;
        return loaded == ble::SettingsLoadState::Ready || loaded == ble::SettingsLoadState::Failed;
    }));
    // A failed ASSERT inside the action leaves only the lambda, not this test, so the wait for the
    // log line still follows.
    c.act(*this);
    ASSERT_TRUE(driveDevice([&] { return !linesWith(c.line).empty(); })) << c.line;
    EXPECT_EQ(linesWith(c.line).size(), 1u);
    c.check(*this);
    // The link goes on.
    EXPECT_EQ(connection(), device::ConnectionState::Connected);
    // An event that arrives after the refusal shows that notifications still work, which the
    // Connected state alone wouldn't prove.
    device->sendEvent("voice", "still here", std::nullopt);
    EXPECT_TRUE(
        driveDevice([&] { return kestrov.state().lastEvent && kestrov.state().lastEvent->text == "still here"; }));
}

// The case names become part of the test names, so they must be unique and use only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(EachCharacteristic, WriteKindRefused, ::testing::ValuesIn(kindCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kc::testing
