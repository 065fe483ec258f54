/*
 * Runs the link against a simulated device and follows reports from raw notification bytes to the
 * stored state, the page's events, the feedback labels and the log, and commands back to the
 * device's characteristics. The link works on its own thread, so tests wait for an effect or
 * settle before they compare, and often count lines or payloads before acting. Faults are set on
 * the device ahead of the read, write or connection they should hit. The later tests break the
 * opening and the settings load at chosen steps and check what is left and whether the link
 * connects again.
 */
#include <algorithm>
#include <random>

#include "ble/device_commands.h"
#include "ble/link_fixture.h"
#include "commands/dispatcher.h"
#include "device/companion_service.h"

namespace kc::testing {

using device::ConnectionState;
using device::DeviceEvent;
using device::DeviceState;
using device::DeviceStateListener;
using device::Info;
namespace uuid = device::uuid;
namespace {

using device::ConnectionState;
using feedback::FeedbackKind;
using ports::Bytes;
using ports::GattFailure;
namespace uuid = device::uuid;

// Copies by the string's length and not up to a zero byte, so random data with zeros in it is sent
// whole.
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST_F(LinkTest, StatusReportsAnnounceEveryChangeButLogOnlyNonBatteryOnes) {
    startConnected();
    const auto statusLines = [&] { return linesWith("Kestrov status:").size(); };
    auto states = payloads("kestrov:state").size();

    device->notifyRaw(std::string(uuid::status),
                      bytes(R"({"battery":87,"charging":false,"state":"ready",)"
                            R"("pointer":"head","speech":"on","scroll":false,"drag":false})"));
    settle();
    EXPECT_EQ(payloads("kestrov:state").size(), states + 1) << "an equal status is not announced";
    EXPECT_EQ(statusLines(), 1u);

    // Starts from the device's own status so that battery is the only field that differs, which is
    // what keeps the log at one line.
    auto status = device->status();
    status.battery = 80;
    device->setStatus(status);
    settle();
    EXPECT_EQ(payloads("kestrov:state").size(), states + 3);
    EXPECT_EQ(kestrov.state().status->battery, 80);
    EXPECT_EQ(statusLines(), 1u) << "a battery change alone writes no line";

    status.state = "standby";
    status.charging = true;
    status.scroll = true;
    // The three changed fields go out as one report and give one line. Charging and scroll are
    // named only when they are true; drag is false and so is left out.
    device->setStatus(status);
    settle();
    EXPECT_EQ(linesWith("Kestrov status: battery 80% (charging), standby, pointer head, speech on, scroll").size(), 1u);

    // White space around is fine; a missing battery reads -1.
    device->notifyRaw(std::string(uuid::status), bytes("  {\"state\":\"ready\"}\n"));
    settle();
    // A report replaces the whole status and is not merged into the last one: the battery was 80
    // before this, and pointer and speech are now empty.
    EXPECT_EQ(kestrov.state().status->battery, -1);
    EXPECT_EQ(linesWith("Kestrov status: battery -1%, ready, pointer , speech ").size(), 1u);
}

TEST_F(LinkTest, EventsShowTheirLabelsAndAreStoredAndEmittedEveryTime) {
    startConnected();
    struct Case {
        const char* json = nullptr;
        const char* logLine = nullptr;
        // Empty when the event must show no label: a gesture without a name, a voice command
        // without text, or a type that has none.
        std::optional<ShownLabel> label;
    };
    const Case cases[] = {
        {R"({"n":1,"type":"gesture","name":"wake"})", "[INFO][kestrov_companion_lib::ble] Kestrov head gesture: wake",
         ShownLabel{FeedbackKind::Gesture, "Head shake: wake up"}},
        {R"({"n":2,"type":"gesture","name":"sleep"})", "Kestrov head gesture: sleep",
         ShownLabel{FeedbackKind::Gesture, "Head shake: sleep"}},
        {R"({"n":3,"type":"gesture","name":"center"})", "Kestrov head gesture: center",
         ShownLabel{FeedbackKind::Gesture, "Nod: center"}},
        {R"({"n":4,"type":"gesture"})", "Kestrov head gesture: ", std::nullopt},
        {R"({"n":5,"type":"voice","text":"open mail"})", "Kestrov voice command: open mail",
         ShownLabel{FeedbackKind::Voice, "\u201Copen mail\u201D"}},
        {R"({"n":6,"type":"voice","text":""})", "Kestrov voice command: ", std::nullopt},
        {R"({"n":7,"type":"voice","text":null})", "Kestrov voice command: ", std::nullopt},
        {R"({"n":8,"type":"tap","name":"double"})", "[INFO][kestrov_companion_lib::ble] Kestrov event: tap",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto labels = feedback.labels().size();
        auto emitted = payloads("kestrov:event").size();
        device->notifyRaw(std::string(uuid::event), bytes(c.json));
        // The log line and label are checked right after this wait, so the link has to produce
        // both before it emits the page's event.
        ASSERT_TRUE(eventually([&] { return payloads("kestrov:event").size() == emitted + 1; }));
        EXPECT_FALSE(linesWith(c.logLine).empty());
        if (c.label) {
            ASSERT_EQ(feedback.labels().size(), labels + 1);
            EXPECT_EQ(feedback.labels().back(), *c.label);
        } else {
            EXPECT_EQ(feedback.labels().size(), labels);
        }
    }
    // Index 3 is the event with n 4. Fields that are missing or null are left out of the payload,
    // so the null text of n 7 disappears in the next line.
    EXPECT_EQ(payloads("kestrov:event")[3], R"({"n":4,"type":"gesture"})");
    EXPECT_EQ(payloads("kestrov:event")[6], R"({"n":7,"type":"voice"})");

    auto states = payloads("kestrov:state").size();
    for (int twice = 0; twice < 2; ++twice)
        device->notifyRaw(std::string(uuid::event), bytes(R"({"n":9,"type":"voice","text":"copy"})"));
    // The 8 cases plus these 2 make 10 emitted events. Both repeats are emitted, but the second
    // leaves the stored state equal, so the state is announced just once.
    ASSERT_TRUE(eventually([&] { return payloads("kestrov:event").size() == std::size(cases) + 2; }));
    EXPECT_EQ(payloads("kestrov:state").size(), states + 1) << "the repeat changes nothing in the state";
    EXPECT_EQ(kestrov.state().lastEvent, (device::DeviceEvent{9, "voice", "copy", std::nullopt}));
}

// Whatever bytes the device sends, the link warns and keeps running.
TEST_F(LinkTest, BadReportsAreWarnedAboutAndIgnored) {
    startConnected();
    // A fixed seed makes the garbage the same on each run and platform, so a failure can be
    // repeated.
    std::mt19937 random(7);
    std::string garbage(512, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    // Balanced brackets 5000 levels deep: the parser has to turn such nesting down without using
    // up its stack.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    // Bad for all three characteristics, among them an empty message, a null, an array in place of
    // an object and bytes that aren't UTF-8.
    const std::vector<std::string> common = {
        "{\"battery\":", "{} {}", "[1,true,\"a\",\"b\",\"c\",false,false,9]", deep, garbage, "", "\xff\xfe", "null"};
    struct Where {
        std::string_view characteristic;
        const char* warning;
        std::vector<std::string> own;
    };
    // Inputs that are bad for one record only: repeated keys, wrong types and numbers out of
    // range. For instance 1e400 is too big for a double, and 3000000000 is above the signed 32-bit
    // limit of 2147483647. A repeated key is missing from the settings list because settings
    // accept it and the last value wins.
    const Where where[] = {
        {uuid::status,
         "bad status from Kestrov: ",
         {R"({"state":"ready","state":"ready"})", R"({"battery":1e400})", R"({"battery":99999999999})",
          R"({"charging":"yes"})"}},
        {uuid::event, "bad event from Kestrov: ", {R"({"n":-1})", R"({"type":5})", R"({"n":1,"n":1})"}},
        {uuid::settings, "bad settings from Kestrov: ", {R"({"a":"x"})", R"({"a":3000000000})", R"({"a":1.5})"}},
    };
    auto before = kestrov.state();
    auto settingsBefore = kestrov.settings();
    for (const auto& [characteristic, warningText, own] : where) {
        const std::string warning = warningText;  // lambdas can't capture bindings in every compiler
        std::vector<std::string> inputs = common;
        inputs.insert(inputs.end(), own.begin(), own.end());
        for (const std::string& input : inputs) {
            // Each input must add exactly one warning, and waiting for it before sending the next
            // ties a failure to the input that caused it.
            auto warned = linesWith(warning).size();
            device->notifyRaw(std::string(characteristic), bytes(input));
            ASSERT_TRUE(eventually([&] { return linesWith(warning).size() == warned + 1; }))
                << characteristic << " " << input.substr(0, 40);
        }
    }
    // After all 34 bad reports, 8 common ones for each characteristic and 10 of their own, nothing
    // stored has changed, the last event included.
    EXPECT_EQ(kestrov.state(), before);
    EXPECT_EQ(kestrov.settings(), settingsBefore);
    // Still linked: a good report goes through.
    device->sendEvent("voice", "still here", std::nullopt);
    EXPECT_TRUE(
        eventually([&] { return kestrov.state().lastEvent && kestrov.state().lastEvent->text == "still here"; }));
}

TEST_F(LinkTest, KeyClicksReachTheDeviceWhichActsOnThem) {
    startConnected();
    ASSERT_TRUE(kestrov.keyClicks().send("click"));
    ASSERT_TRUE(kestrov.keyClicks().send("drag"));
    // Drag turns true only through the status the device reports back, so by then the commands
    // have made the whole round trip and can be read from its writes.
    ASSERT_TRUE(eventually([&] { return kestrov.state().status->drag; }));
    EXPECT_EQ(device->writes(std::string(uuid::command)),
              (std::vector<std::string>{R"({"cmd":"click"})", R"({"cmd":"drag"})"}));

    sim::SimFaults faults;
    faults.failWrite[std::string(uuid::command)] = GattFailure::withStatus(ports::gatt_status::protocolError);
    device->setFaults(faults);
    // Send succeeds although the write is going to fail: its result says only that the link took
    // the command. The failure shows up as a log line, and the connection stays.
    ASSERT_TRUE(kestrov.keyClicks().send("scroll"));
    EXPECT_TRUE(
        eventually([&] { return linesWith("sending scroll to Kestrov: GattCommunicationStatus(2)").size() == 1; }));
    EXPECT_EQ(connection(), ConnectionState::Connected);

    device->disconnect();
    ASSERT_TRUE(eventually([&] { return connection() == ConnectionState::Searching; }));
    // Losing the link empties the slot, so a click is refused at once and not kept for the next
    // connection.
    EXPECT_FALSE(kestrov.keyClicks().send("click"));
}

TEST_F(LinkTest, SettingChangesGoToTheDeviceAndComeBackAsNotifications) {
    startConnected();
    ports::InlineTaskRunner runner;
    commands::Dispatcher dispatcher(runner);
    // Registers the commands on a dispatcher, so the change takes the route of a call by name with
    // JSON arguments, with key checks and error texts included.
    ble::addDeviceCommands(dispatcher, kestrov);

    auto result = dispatcher.call("kestrov_set_setting", R"({"key":"speed","value":8})");
    ASSERT_TRUE(result) << result.error();
    // The reply carries no value. The new one is stored only when the device notifies it, hence
    // the wait for speed to become 8.
    EXPECT_TRUE(result->is_null());
    EXPECT_EQ(linesWith("[INFO][kestrov_companion_lib::ble] Kestrov setting speed = 8").size(), 1u);
    ASSERT_TRUE(eventually([&] { return kestrov.settings().values.at("speed") == 8; }));
    EXPECT_EQ(device->writes(std::string(uuid::settings)), (std::vector<std::string>{R"({"k":"speed","v":8})"}));
    EXPECT_EQ(linesWith("Kestrov settings changed: speed=8").size(), 1u);

    // The key is checked against the settings the device described, so an unknown one fails in the
    // reply and never becomes a write.
    auto unknown = dispatcher.call("kestrov_set_setting", R"({"key":"volume","value":1})");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Kestrov has no setting volume");

    // A change made on the device, and one for a key no descriptor has.
    device->changeSetting("voice", 0);
    device->notifyRaw(std::string(uuid::settings), bytes(R"({"extra":3,"extra":4})"));
    ASSERT_TRUE(eventually([&] { return kestrov.settings().values.count("extra") == 1; }));
    // The key came twice, as 3 and then 4, and the last value wins. It is kept in the values
    // although no descriptor describes it.
    EXPECT_EQ(kestrov.settings().values.at("extra"), 4);
    EXPECT_EQ(kestrov.settings().values.at("voice"), 0);

    sim::SimFaults faults;
    faults.failWrite[std::string(uuid::settings)] = GattFailure::system("The object has been closed.", 0x80000013);
    device->setFaults(faults);
    // The command is accepted before the write is tried, so it succeeds here too; the failure is
    // only logged, and dwell keeps its old value of 0.
    ASSERT_TRUE(dispatcher.call("kestrov_set_setting", R"({"key":"dwell","value":1})"));
    EXPECT_TRUE(eventually([&] {
        return linesWith("changing Kestrov setting dwell: The object has been closed. (0x80000013)").size() == 1;
    }));
    EXPECT_EQ(kestrov.settings().values.at("dwell"), 0);

    device->disconnect();
    ASSERT_TRUE(eventually(
        [&] { return payloads("kestrov:settings").back() == R"({"state":"unavailable","items":[],"values":{}})"; }));
    // Disconnecting cleared the descriptors, so even speed, which was accepted earlier, is now an
    // unknown key.
    EXPECT_EQ(dispatcher.call("kestrov_set_setting", R"({"key":"speed","value":1})").error(),
              "Kestrov has no setting speed");
}

// How many descriptors the load asks for, and what the page sees.
TEST_F(LinkTest, SettingsLoadFollowsTheReportedCount) {
    // The first two fields are faults for the device, left empty to keep its normal answer. The
    // rest is what one load must do: how many descriptors it asks for, how it ends and how many
    // items it keeps.
    struct Case {
        std::optional<std::uint32_t> reported;
        std::optional<std::uint32_t> wrongIndexAt;
        std::size_t asked = 0;
        ble::SettingsLoadState state{};
        std::size_t items = 0;
    };
    // A reported count of 0 still gives one item, because descriptor 0 is asked for before the
    // count is known. A count of 150 is cut to 100. A wrong index in answer 1 stops the load after
    // 2 requests and drops the item already read.
    const Case cases[] = {
        {3, std::nullopt, 3, ble::SettingsLoadState::Ready, 3},
        {0, std::nullopt, 1, ble::SettingsLoadState::Ready, 1},
        {150, std::nullopt, 100, ble::SettingsLoadState::Ready, 100},
        {std::nullopt, 1, 2, ble::SettingsLoadState::Failed, 0},
    };
    device = addKestrov();
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        sim::SimFaults faults;
        faults.reportedCount = c.reported;
        faults.wrongIndexAt = c.wrongIndexAt;
        // Set before the disconnect, so that the next opening is the one that meets these faults.
        device->setFaults(faults);
        device->disconnect();
        ASSERT_TRUE(eventually([&] { return connection() == ConnectionState::Searching; }));
        // Counted while the link is searching and no load is running; everything the device is
        // asked after this belongs to this case.
        auto asked = device->descriptorsAsked().size();
        device->reconnect();
        ASSERT_TRUE(driveUntil([&] {
            // The link can be Connected while its settings are still loading, so both have to be
            // waited for.
            auto state = kestrov.settings().state;
            return connection() == ConnectionState::Connected &&
                   (state == ble::SettingsLoadState::Ready || state == ble::SettingsLoadState::Failed);
        }));
        auto settings = kestrov.settings();
        EXPECT_EQ(settings.state, c.state);
        EXPECT_EQ(settings.items.size(), c.items);
        auto all = device->descriptorsAsked();
        std::vector<std::uint32_t> thisLoad(all.begin() + static_cast<std::ptrdiff_t>(asked), all.end());
        ASSERT_EQ(thisLoad.size(), c.asked);
        // Indexes are asked for in order from 0, with no gap and no repeat.
        for (std::uint32_t i = 0; i < thisLoad.size(); ++i) EXPECT_EQ(thisLoad[i], i);
        if (c.state == ble::SettingsLoadState::Failed) {
            // A failed load keeps nothing of what it had read, so the page never sees half a set
            // of settings.
            EXPECT_TRUE(settings.values.empty());
            EXPECT_EQ(linesWith("[WARN][kestrov_companion_lib::ble::winrt] reading Kestrov's settings: asked for "
                                "setting 1, got 2")
                          .size(),
                      1u);
        }
    }
    EXPECT_EQ(linesWith("Kestrov has 3 settings: clickSound=1, dwell=0, dwellTime=800").size(), 1u);
}

TEST_F(LinkTest, ADeviceWithoutOptionalCharacteristicsStillLinks) {
    device = addKestrov();
    sim::SimFaults faults;
    // Neither of these is required for opening: the link connects without them and only leaves out
    // what depends on them.
    faults.missing = {std::string(uuid::command), std::string(uuid::descriptor)};
    faults.failSubscribe[std::string(uuid::settings)] = GattFailure::withStatus(ports::gatt_status::accessDenied);
    device->setFaults(faults);
    startConnected(false);
    EXPECT_FALSE(kestrov.state().commands);
    EXPECT_FALSE(kestrov.state().ready());
    // An empty slot is how the rest of the app learns that the device takes no commands; the
    // settings slot below works the same way.
    EXPECT_FALSE(kestrov.keyClicks().filled());
    EXPECT_FALSE(kestrov.settingsChanges().filled());
    // Unavailable and not Failed: the device offers no settings, so no load was tried that could
    // go wrong.
    EXPECT_EQ(kestrov.settings().state, ble::SettingsLoadState::Unavailable);
    EXPECT_EQ(linesWith("Kestrov (simulated) takes no commands (firmware before Key clicks)").size(), 1u);
    EXPECT_EQ(
        linesWith("Kestrov (simulated) has no settings for the app (firmware before the Kestrov settings page)").size(),
        1u);
}

TEST_F(LinkTest, SettingsNotificationsThatCannotBeTurnedOnStillLoad) {
    device = addKestrov();
    sim::SimFaults faults;
    faults.failSubscribe[std::string(uuid::settings)] = GattFailure::withStatus(ports::gatt_status::accessDenied);
    device->setFaults(faults);
    startConnected();
    // Loading needs reads and not notifications, so the refused subscription costs only the
    // changes made on the device later, as the warning says.
    EXPECT_EQ(kestrov.settings().state, ble::SettingsLoadState::Ready);
    EXPECT_EQ(linesWith("can't turn on Kestrov settings notifications (subscribe CBC70005-2074-492E-94C3-22D668293A85: "
                        "GattCommunicationStatus(3)): changes made on Kestrov show after a reconnect")
                  .size(),
              1u);

    // The page waits for the device's word on a change: it comes from reading back.
    ASSERT_TRUE(kestrov.settingsChanges().send("speed", 8));
    ASSERT_TRUE(eventually([&] { return kestrov.settings().values.at("speed") == 8; }));
    // The value read back is logged like a notified change, and once only.
    EXPECT_EQ(linesWith("Kestrov settings changed: ").size(), 1u);
}

// The link dropping during each step of opening or loading ends in Searching
// and a clean slate, and the next pass connects again.
TEST_F(LinkTest, TheLinkDroppingAtAnyStepRecovers) {
    // The 11 places where the device drops the link, from looking up characteristics through
    // subscribing and reading to the settings load with its descriptor requests.
    const std::pair<sim::SimOp, std::string_view> steps[] = {
        {sim::SimOp::GetCharacteristic, uuid::info},
        {sim::SimOp::GetCharacteristic, uuid::event},
        {sim::SimOp::GetCharacteristic, uuid::settings},
        {sim::SimOp::Read, uuid::info},
        {sim::SimOp::Subscribe, uuid::status},
        {sim::SimOp::Subscribe, uuid::event},
        {sim::SimOp::Read, uuid::status},
        {sim::SimOp::Subscribe, uuid::settings},
        {sim::SimOp::Write, uuid::descriptor},
        {sim::SimOp::Read, uuid::descriptor},
        {sim::SimOp::Read, uuid::settings},
    };
    device = addKestrov();
    start();
    for (const auto& [op, characteristic] : steps) {
        SCOPED_TRACE(std::string(characteristic) + " op " + std::to_string(int(op)));
        sim::SimFaults faults;
        faults.dropAt = {op, std::string(characteristic)};
        // Set while the old connection is up and followed by a wait for Searching, so the fault
        // can only hit the opening that comes next.
        device->setFaults(faults);
        device->disconnect();
        ASSERT_TRUE(eventually([&] { return connection() == ConnectionState::Searching; }));
        device->reconnect();
        // The drop happens during the open; the link then searches again.
        ASSERT_TRUE(driveUntil([&] { return !device->connected(); }));
        // One more search after the drop shows that the link has given up the broken attempt and
        // gone round again, so its cleanup can be checked.
        int searches = central.searches();
        ASSERT_TRUE(driveUntil([&] { return central.searches() > searches; }));
        EXPECT_EQ(connection(), ConnectionState::Searching);
        // A handler left behind by the broken attempt would still be there after the next
        // connection and handle reports twice.
        EXPECT_EQ(device->handlerCount(), 0);
        EXPECT_FALSE(kestrov.keyClicks().filled());
        EXPECT_FALSE(kestrov.settingsChanges().filled());
        EXPECT_EQ(kestrov.settings().state, ble::SettingsLoadState::Unavailable);

        // The fault has to be cleared before the device returns, or the next opening would drop at
        // the same step.
        device->setFaults({});
        device->reconnect();
        ASSERT_TRUE(driveUntil([&] {
            return connection() == ConnectionState::Connected &&
                   kestrov.settings().state == ble::SettingsLoadState::Ready;
        }));
    }
    EXPECT_NE(connection(), ConnectionState::NeedsPairing);
}

// Open stops at the first required step that fails and names it.
TEST_F(LinkTest, OpenFailuresAreReportedInTheLinksWords) {
    // Each case is one fault and the exact problem text it must put after "Kestrov link: " in the
    // warning.
    struct Case {
        std::string name;
        std::function<void(sim::SimFaults&)> fault;
        std::string problem;
    };
    const std::string info(uuid::info), status(uuid::status), event(uuid::event);
    const Case cases[] = {
        {"missing Event", [&](sim::SimFaults& f) { f.missing.insert(event); },
         "characteristic CBC70003-2074-492E-94C3-22D668293A85 is missing"},
        {"Info unreadable", [&](sim::SimFaults& f) { f.failRead[info] = GattFailure::withStatus(3); },
         "read CBC70001-2074-492E-94C3-22D668293A85: GattCommunicationStatus(3)"},
        {"Info not JSON",
         [&](sim::SimFaults& f) {
             // The text "no" starts like null, so the parser gets past the first letter and fails
             // on the second, which gives column 2.
             f.readBytes[info] = {'n', 'o'};
         },
         "bad JSON from Kestrov: expected ident at line 1 column 2"},
        {"Status unreadable",
         [&](sim::SimFaults& f) { f.failRead[status] = GattFailure::system("Closed.", 0x80000013); },
         "Closed. (0x80000013)"},
        {"Status not JSON",
         [&](sim::SimFaults& f) {
             f.readBytes[status] = {'n', 'o'};
         },
         "bad JSON from Kestrov: expected ident at line 1 column 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case: the two "not JSON" cases expect the same line, so an
        // earlier one would satisfy the later case.
        LogCapture caseLogs;
        // Each case gets a new device with its own id, and its fault is in place before start
        // opens it.
        device = central.addDevice("sim:" + c.name, "Kestrov (simulated)");
        sim::SimFaults faults;
        c.fault(faults);
        device->setFaults(faults);
        start();
        const std::string line = "[WARN][kestrov_companion_lib::ble::winrt] Kestrov link: " + c.problem;
        EXPECT_TRUE(eventually([&] {
            auto lines = caseLogs.lines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        })) << line;
        EXPECT_NE(connection(), ConnectionState::Connected);
        // The link is stopped and destroyed before the next case starts another, and this device
        // is disconnected so that it doesn't stay connected beside the next one.
        link->stop();
        link.reset();
        device->disconnect();
    }
}

}  // namespace
}  // namespace kc::testing
