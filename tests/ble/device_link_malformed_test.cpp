// A malformed record at every kind of message the device sends: the product
// warns in its own words, keeps or sets the state it prescribes, and the link
// stays usable.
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
namespace uuid = device::uuid;

// The moment at which the bad record reaches the link. It decides whether the record is planted as
// a read result or pushed as a notification, and how far the test drives the device first.
enum class When { Opening, Connected, AtStart, WhileConfirming, DuringTransfer };
// What has to hold once the warning is written, from losing the whole link down to no effect at
// all.
enum class Then { LinkFails, Ignored, SettingsFailed, NoUpdates, UpdateFailed, StillConfirming, TransferGoesOn };

// Several kinds share one characteristic, such as the four on the update one, so it takes the
// moment together with the uuid to tell them apart.
struct RecordKind {
    std::string name;
    std::string uuid;
    When when;
    std::string warning;    // the line starts so
    std::string wrongType;  // well-formed JSON with a field of the wrong type
    Then then;
};

struct MalformedCase {
    RecordKind kind;
    std::string form;
    std::string bytes;
};

// Crosses 11 kinds of record with 3 malformed forms, which makes 33 cases.
std::vector<MalformedCase> malformedCases() {
    // Records the link reads are reported with this text after the step that read them; notified
    // records have a "bad ... from Kestrov" prefix of their own.
    const std::string badJson = "bad JSON from Kestrov: ";
    const std::vector<RecordKind> kinds = {
        {"Info", std::string(uuid::info), When::Opening, W + "Kestrov link: " + badJson, R"({"protocol":"1"})",
         Then::LinkFails},
        {"StatusRead", std::string(uuid::status), When::Opening, W + "Kestrov link: " + badJson,
         R"({"battery":"full"})", Then::LinkFails},
        {"StatusNotification", std::string(uuid::status), When::Connected,
         W + "bad status from Kestrov: ", R"({"battery":"full"})", Then::Ignored},
        {"Event", std::string(uuid::event), When::Connected, W + "bad event from Kestrov: ", R"({"n":"x"})",
         Then::Ignored},
        {"SettingDescriptor", std::string(uuid::descriptor), When::Opening,
         W + "reading Kestrov's settings: " + badJson, R"({"n":12,"i":"0"})", Then::SettingsFailed},
        {"SettingValues", std::string(uuid::settings), When::Opening, W + "reading Kestrov's settings: " + badJson,
         R"({"speed":"fast"})", Then::SettingsFailed},
        {"SettingsChange", std::string(uuid::settings), When::Connected,
         W + "bad settings from Kestrov: ", R"({"speed":"fast"})", Then::Ignored},
        {"UpdateStatusAtOpen", std::string(uuid::update), When::Opening,
         W + "can't open Kestrov's Update characteristic: " + badJson, R"({"trial":"yes"})", Then::NoUpdates},
        {"UpdateStatusAtStart", std::string(uuid::update), When::AtStart,
         W + "firmware update: can't start: " + badJson, R"({"max":-1})", Then::UpdateFailed},
        {"UpdateStatusWhileConfirming", std::string(uuid::update), When::WhileConfirming,
         W + "firmware update: reading whether Kestrov confirmed it: " + badJson, R"({"slot":1})",
         Then::StillConfirming},
        {"UpdateNote", std::string(uuid::update), When::DuringTransfer,
         W + "bad update notification from Kestrov: ", R"({"done":-1})", Then::TransferGoesOn},
    };
    std::vector<MalformedCase> out;
    for (const RecordKind& kind : kinds) {
        // The three forms fail at different points: the first ends in mid-value, the second parses
        // but has a field that doesn't fit, and the third holds two good values where one record
        // is allowed.
        out.push_back({kind, "Truncated", R"({"n":)"});
        out.push_back({kind, "WrongType", kind.wrongType});
        out.push_back({kind, "TwoValues", "{} {}"});
    }
    return out;
}

class MalformedRecordTest : public firmware::testing::UpdateLinkTest,
                            public ::testing::WithParamInterface<MalformedCase> {
protected:
    // Compares only the start of each line, because the parser's detail after it differs from form
    // to form.
    bool warned(const std::string& start) {
        for (const std::string& line : logs.lines())
            if (line.starts_with(start)) return true;
        return false;
    }
    // Ready and Failed both end a load, so waiting for either can't hang on the cases where
    // loading is meant to fail.
    bool settingsSettled() {
        auto loaded = kestrov.settings().state;
        return loaded == ble::SettingsLoadState::Ready || loaded == ble::SettingsLoadState::Failed;
    }
};

TEST_P(MalformedRecordTest, IsWarnedAboutAndTheLinkStaysUsable) {
    const MalformedCase& c = GetParam();
    const ports::Bytes bad(c.bytes.begin(), c.bytes.end());
    sim::SimFaults faults;
    // A record read while opening has to be planted before the link starts, or the good one would
    // already have been read.
    if (c.kind.when == When::Opening) faults.readBytes[c.kind.uuid] = bad;
    startWithUpdates(false, faults, c.kind.when != When::Opening);
    // Wait for the settings load to finish before taking the snapshots below; a load still running
    // would change them and look like an effect of the bad record.
    if (c.kind.when != When::Opening) {
        ASSERT_TRUE(driveDevice([&] { return settingsSettled(); }));
    }
    const device::DeviceState before = kestrov.state();
    const ble::DeviceSettings settingsBefore = kestrov.settings();

    switch (c.kind.when) {
        case When::Opening: break;
        case When::Connected: device->notifyRaw(c.kind.uuid, bad); break;
        case When::AtStart:
            // The opening has already read this characteristic successfully, so the fault set now
            // hits the read made when the update starts.
            faults.readBytes[c.kind.uuid] = bad;
            device->setFaults(faults);
            install(firmware::testing::makeImage(5000));
            break;
        case When::WhileConfirming:
            install(firmware::testing::makeImage(5000));
            // The update has to get this far on good records; planted any earlier, the bad one
            // would make the start fail instead.
            ASSERT_TRUE(driveToStage(UpdateStage::Confirming));
            faults.readBytes[c.kind.uuid] = bad;
            device->setFaults(faults);
            break;
        case When::DuringTransfer:
            install(firmware::testing::makeImage(5000));
            // Only this one notification is bad and no fault is set, so the device's own later
            // notes can still carry the transfer to Done.
            device->notifyRaw(c.kind.uuid, bad);
            break;
    }
    // The warning proves the record was handled, so the checks below look at its outcome and not
    // at the time before it arrived.
    ASSERT_TRUE(driveDevice([&] { return warned(c.kind.warning); })) << c.kind.warning;

    switch (c.kind.then) {
        case Then::LinkFails: EXPECT_NE(connection(), device::ConnectionState::Connected); break;
        case Then::Ignored:
            // One more step gives a wrongly accepted record the chance to show in the state before
            // it is compared with the snapshots.
            step();
            EXPECT_EQ(kestrov.state(), before);
            EXPECT_EQ(kestrov.settings(), settingsBefore);
            break;
        // Only the settings are lost: the load ends as Failed with no items, and the connection
        // stays up.
        case Then::SettingsFailed:
            ASSERT_TRUE(driveDevice([&] { return settingsSettled(); }));
            EXPECT_EQ(kestrov.settings().state, ble::SettingsLoadState::Failed);
            EXPECT_TRUE(kestrov.settings().items.empty());
            EXPECT_EQ(connection(), device::ConnectionState::Connected);
            break;
        // The link still connects, but it offers no updates and leaves the request slot empty, so
        // no install can be sent through it.
        case Then::NoUpdates:
            ASSERT_TRUE(driveDevice([&] { return connection() == device::ConnectionState::Connected; }));
            EXPECT_FALSE(kestrov.state().updates);
            EXPECT_FALSE(kestrov.updateRequests().filled());
            break;
        case Then::UpdateFailed:
            step();
            EXPECT_EQ(stage(), UpdateStage::Failed);
            // The user gets this plain sentence, while the parser's detail goes to the log only.
            EXPECT_EQ(record().error, "Couldn't start the update on Kestrov. Try again.");
            break;
        // An unreadable answer is neither a yes nor a no, so the update keeps waiting instead of
        // failing.
        case Then::StillConfirming:
            step();
            EXPECT_EQ(stage(), UpdateStage::Confirming);
            break;
        case Then::TransferGoesOn: ASSERT_TRUE(driveToStage(UpdateStage::Done)); break;
    }

    // Usable: once the device sends good records again, the link works.
    device->setFaults({});
    // For the cases where the link failed this waits for a new connection; for the others it holds
    // already.
    ASSERT_TRUE(driveDevice([&] { return connection() == device::ConnectionState::Connected; }));
    device->sendEvent("voice", "still here", std::nullopt);
    EXPECT_TRUE(
        driveDevice([&] { return kestrov.state().lastEvent && kestrov.state().lastEvent->text == "still here"; }));
}

// Kind and form together give each case a unique name, such as Info_Truncated, which the test
// framework requires.
INSTANTIATE_TEST_SUITE_P(EveryRecord, MalformedRecordTest, ::testing::ValuesIn(malformedCases()),
                         [](const auto& info) { return info.param.kind.name + "_" + info.param.form; });

}  // namespace
}  // namespace kc::testing
