
/*
 * Runs the device link against simulated Bluetooth and checks how it searches for a Kestrov, opens
 * it, shows problems and starts again after a loss. The link puts what it finds into the shared
 * kestrov state; the tests read that state, the announced payloads and the log lines. Time is
 * virtual: eventually waits while the clock stands still, driveUntil also moves it on, so a test
 * that needs a pause or a poll to pass uses the latter. Faults sit on the simulated device and can
 * be changed while the link runs.
 */
#include "ble/link_fixture.h"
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
using ports::GattFailure;
namespace uuid = device::uuid;

TEST_F(LinkTest, OpensTheSimulatedKestrovAndAnnouncesIt) {
    startConnected();
    auto state = kestrov.state();
    EXPECT_EQ(state.name, "Kestrov (simulated)");
    ASSERT_TRUE(state.info);
    EXPECT_EQ(state.info->protocol, 1u);
    // The simulated device offers commands but no updates, so the update slot below stays unfilled
    // while the other two are filled.
    EXPECT_TRUE(state.commands);
    EXPECT_FALSE(state.updates);
    EXPECT_EQ(state.slot, std::nullopt);
    EXPECT_TRUE(state.ready());
    EXPECT_EQ(connections(), (std::vector<std::string>{"connected"}));
    EXPECT_EQ(kestrov.settings().state, ble::SettingsLoadState::Ready);
    EXPECT_EQ(kestrov.settings().items.size(), 12u);
    EXPECT_TRUE(kestrov.keyClicks().filled());
    EXPECT_TRUE(kestrov.settingsChanges().filled());
    EXPECT_FALSE(kestrov.updateRequests().filled());
    EXPECT_EQ(linesWith("[INFO][kestrov_companion_lib::ble::winrt] Kestrov status: battery 87%, ready, pointer head, "
                        "speech on")
                  .size(),
              1u);
    EXPECT_EQ(linesWith("connected to Kestrov (simulated): firmware 1.4.2, protocol 1, device Id KV-SIM-0001").size(),
              1u);
}

// Which of several paired devices the link opens.
TEST_F(LinkTest, FindTakesTheFirstConnectedKestrovInListOrder) {
    auto other = central.addDevice("a", "Headphones");
    auto away = central.addDevice("b", "Kestrov left");
    auto upper = central.addDevice("c", "MY KESTROV");
    auto later = central.addDevice("d", "kestrov spare");
    // Each neighbour is passed over for one reason: a has the wrong name, b is not connected, d
    // comes later in the list. The device c matches although its name is in capitals.
    away->disconnect();
    device = upper;
    startConnected();
    EXPECT_EQ(kestrov.state().name, "MY KESTROV");
    EXPECT_TRUE(later->writes(std::string(uuid::descriptor)).empty());
    EXPECT_TRUE(other->descriptorsAsked().empty());
    EXPECT_TRUE(away->descriptorsAsked().empty());
}

TEST_F(LinkTest, APairedKestrovThatIsNotConnectedIsNeverOpened) {
    device = addKestrov();
    device->disconnect();
    start();
    ASSERT_TRUE(
        driveUntil([&] { return clock.now() > TimePoint{} + std::chrono::hours(1) + std::chrono::seconds(10); }));
    EXPECT_EQ(connection(), ConnectionState::Searching);
    EXPECT_TRUE(payloads("kestrov:state").empty());
    EXPECT_TRUE(linesWith("connected to").empty());

    device->reconnect();
    EXPECT_TRUE(driveUntil([&] { return connection() == ConnectionState::Connected; }));
}

TEST_F(LinkTest, TheSameSearchProblemIsWarnedOnce) {
    device = addKestrov();
    central.setListFailure(GattFailure::system("The device is not ready.", 0x80070015));
    start();
    const std::string first =
        "[WARN][kestrov_companion_lib::ble::winrt] looking for Kestrov: The device is not ready. (0x80070015)";
    // Several passes with the same failure.
    ASSERT_TRUE(driveUntil([&] { return clock.now() >= ManualClock().now() + std::chrono::seconds(10); }));
    // Passes three seconds apart start at 0, 3, 6 and 9 seconds, four within the ten. Without the
    // repeats, a single warning would prove nothing.
    EXPECT_GE(central.searches(), 4);
    EXPECT_EQ(linesWith(first).size(), 1u);

    central.setListFailure(GattFailure::system("Access is denied.", 0x80070005));
    ASSERT_TRUE(driveUntil([&] { return linesWith("Access is denied. (0x80070005)").size() == 1; }));

    // Only the last problem is remembered, so the first one counts as new after the other has come
    // between.
    central.setListFailure(GattFailure::system("The device is not ready.", 0x80070015));
    ASSERT_TRUE(driveUntil([&] { return linesWith(first).size() == 2; }));

    // A pass that finds nothing clears the memory of the last problem.
    device->disconnect();
    // The device is disconnected before the listing works again; a connected one would be opened
    // and the search would end.
    central.setListFailure(std::nullopt);
    const auto warningsBefore = linesWith("looking for Kestrov: ").size();
    const int searchesBefore = central.searches();
    ASSERT_TRUE(driveUntil([&] { return central.searches() >= searchesBefore + 3; }));
    // Passes that find nothing warn about nothing.
    EXPECT_EQ(linesWith("looking for Kestrov: ").size(), warningsBefore);
    central.setListFailure(GattFailure::system("The device is not ready.", 0x80070015));
    EXPECT_TRUE(driveUntil([&] { return linesWith(first).size() == 3; }));
    EXPECT_EQ(linesWith("looking for Kestrov: ").size(), warningsBefore + 1);
    EXPECT_TRUE(payloads("kestrov:state").empty());  // searching throughout
}

TEST_F(LinkTest, DiscoveryStatusBecomesTheProblemText) {
    device = addKestrov();
    sim::SimFaults faults;
    // The status goes into the text as its number: unreachable reads GattCommunicationStatus(1).
    faults.failDiscovery = GattFailure::withStatus(ports::gatt_status::unreachable);
    device->setFaults(faults);
    start();
    EXPECT_TRUE(eventually([&] {
        return linesWith("looking for Kestrov: service discovery on Kestrov (simulated): GattCommunicationStatus(1)")
                   .size() == 1;
    }));
}

TEST_F(LinkTest, ADeviceWithoutTheServiceIsWarnedAboutOnce) {
    device = addKestrov("Kestrov old");
    sim::SimFaults faults;
    faults.noCompanionService = true;
    device->setFaults(faults);
    start();
    ASSERT_TRUE(eventually([&] { return connection() == ConnectionState::NoService; }));
    // The target counts from the time a fresh ManualClock shows, which leaves room for further
    // passes over the same device. They repeat neither the warning nor the announcement, and the
    // state does not go back to searching in between.
    ASSERT_TRUE(driveUntil([&] { return clock.now() >= ManualClock().now() + std::chrono::seconds(12); }));
    EXPECT_EQ(linesWith("Kestrov old is connected but has no Companion service (older firmware, or Windows cached the "
                        "old services)")
                  .size(),
              1u);
    EXPECT_EQ(connections(), (std::vector<std::string>{"noService"}));
    EXPECT_EQ(kestrov.state().name, "Kestrov old");

    // The service appears without a reconnect, so the link must go on looking at a device it has
    // already reported.
    device->setFaults({});
    EXPECT_TRUE(driveUntil([&] { return connection() == ConnectionState::Connected; }));
}

TEST_F(LinkTest, AnIncompatibleDeviceIsShownAndLeftAlone) {
    device = addKestrov();
    sim::SimFaults faults;
    faults.protocol = 2;
    device->setFaults(faults);
    start();
    ASSERT_TRUE(eventually([&] { return connection() == ConnectionState::Incompatible; }));
    EXPECT_EQ(linesWith("[WARN][kestrov_companion_lib::ble::winrt] Kestrov speaks protocol 2, this app 1").size(), 1u);
    auto state = kestrov.state();
    ASSERT_TRUE(state.info);
    EXPECT_EQ(state.info->protocol, 2u);
    // The link stops once it has read the protocol number: info is kept, but status stays empty
    // and the key click slot is not filled.
    EXPECT_FALSE(state.status);
    EXPECT_FALSE(kestrov.keyClicks().filled());

    ASSERT_TRUE(driveUntil([&] { return clock.now() >= ManualClock().now() + std::chrono::seconds(20); }));
    EXPECT_EQ(connection(), ConnectionState::Incompatible);
    device->disconnect();
    ASSERT_TRUE(driveUntil([&] { return !linesWith("Kestrov disconnected, looking again").empty(); }));
    EXPECT_EQ(connection(), ConnectionState::Searching);
    // Checked after the whole cycle: nothing was written to these three, and neither a status
    // subscription nor a handler was left on the device.
    for (std::string_view id : {uuid::command, uuid::settings, uuid::descriptor})
        EXPECT_TRUE(device->writes(std::string(id)).empty()) << id;
    EXPECT_FALSE(device->notifying(std::string(uuid::status)));
    EXPECT_EQ(device->handlerCount(), 0);
}

TEST_F(LinkTest, WithoutNotificationsTheStatusIsPolledEverySecond) {
    device = addKestrov();
    sim::SimFaults faults;
    // One refused subscription is enough to give up notifications altogether: event, which has no
    // fault of its own, is not left on either.
    faults.failSubscribe[std::string(uuid::status)] = GattFailure::withStatus(ports::gatt_status::accessDenied);
    device->setFaults(faults);
    startConnected();
    EXPECT_EQ(linesWith("can't turn on Kestrov notifications (subscribe CBC70002-2074-492E-94C3-22D668293A85: "
                        "GattCommunicationStatus(3)): reading the status every second instead, without voice "
                        "commands and gestures")
                  .size(),
              1u);
    EXPECT_FALSE(device->notifying(std::string(uuid::event)));

    // Starts from the present status so that battery is the one value that changes. A poll each
    // second must bring 42 well within the three seconds allowed.
    auto status = device->status();
    status.battery = 42;
    device->setStatus(status);
    device->sendEvent("voice", "lost", std::nullopt);  // no notifications: never arrives
    ASSERT_TRUE(driveUntil([&] { return kestrov.state().status->battery == 42; }, std::chrono::seconds(3)));
    EXPECT_FALSE(kestrov.state().lastEvent);

    // A failed poll is logged and the link stays connected; losing a reading is not treated as
    // losing the device.
    faults.failRead[std::string(uuid::status)] = GattFailure::system("Catastrophic failure", 0x8000FFFF);
    device->setFaults(faults);
    ASSERT_TRUE(
        driveUntil([&] { return !linesWith("reading Kestrov status: Catastrophic failure (0x8000FFFF)").empty(); },
                   std::chrono::seconds(3)));
    EXPECT_EQ(connection(), ConnectionState::Connected);
}

TEST_F(LinkTest, ThreeFailedOpensAdvisePairingOnce) {
    device = addKestrov();
    device->setFaults(sim::SimFaults::outdatedServiceList());
    start();
    const std::string problem =
        "[WARN][kestrov_companion_lib::ble::winrt] Kestrov link: characteristic CBC70001-2074-492E-94C3-22D668293A85: "
        "GattCommunicationStatus(1)";
    const std::string advice =
        "Kestrov (simulated) is connected but its Companion service won't open: Windows still has the old service "
        "list, remove Kestrov and pair it again";
    // The state moves to NeedsPairing on the third failure. The first two announce nothing, since
    // the state is still searching.
    ASSERT_TRUE(driveUntil([&] { return connection() == ConnectionState::NeedsPairing; }));
    EXPECT_EQ(linesWith(advice).size(), 1u);
    EXPECT_EQ(linesWith(problem).size(), 1u);
    EXPECT_EQ(connections(), (std::vector<std::string>{"needsPairing"}));

    // The fourth and fifth failures: only Searching and NeedsPairing again.
    ASSERT_TRUE(driveUntil([&] { return connections().size() == 5; }));
    // Five entries: the third failure, then a search and a failure twice over. Each retry passes
    // through searching, yet both log lines stay at one.
    EXPECT_EQ(connections(),
              (std::vector<std::string>{"needsPairing", "searching", "needsPairing", "searching", "needsPairing"}));
    EXPECT_EQ(linesWith(advice).size(), 1u);
    EXPECT_EQ(linesWith(problem).size(), 1u);
    EXPECT_EQ(kestrov.state().name, "Kestrov (simulated)");

    // NeedsPairing does not end the search: once the service list is good, a later try connects.
    device->setFaults({});
    EXPECT_TRUE(driveUntil([&] { return connection() == ConnectionState::Connected; }));
}

TEST_F(LinkTest, ADisconnectWhileConnectedLooksAgainAfterThePause) {
    startConnected();
    device->disconnect();
    ASSERT_TRUE(eventually([&] { return !linesWith("Kestrov disconnected, looking again").empty(); }));
    EXPECT_EQ(connection(), ConnectionState::Searching);
    EXPECT_EQ(linesWith("[INFO][kestrov_companion_lib::ble::winrt] Kestrov disconnected, looking again").size(), 1u);
    EXPECT_FALSE(kestrov.keyClicks().filled());
    EXPECT_FALSE(kestrov.settingsChanges().filled());
    // The settings are announced as unavailable, with the old items and values cleared rather than
    // kept.
    EXPECT_EQ(payloads("kestrov:settings").back(), R"({"state":"unavailable","items":[],"values":{}})");
    EXPECT_EQ(device->handlerCount(), 0);

    // The device is back at once, so the three seconds measured from here are the link's own pause
    // and not a wait for the device.
    TimePoint lost = clock.now();
    device->reconnect();
    ASSERT_TRUE(driveUntil([&] { return connection() == ConnectionState::Connected; }));
    EXPECT_GE(clock.now() - lost, std::chrono::seconds(3));
}

// Bluetooth that the user turns off, unplugs or stops, and gives back; it
// tells when it changed, as BlueZ's signals do.
class SwitchableCentral final : public ports::GattCentral {
public:
    // The reason is stored first and the handler told second, so a search prompted by the call
    // already meets the new state. The lock ends before changed(), which takes the same mutex; a
    // std::mutex can't be locked twice by one thread.
    void takeAway(GattFailure::Kind kind) {
        {
            std::lock_guard lock(mutex_);
            missing_ = GattFailure::of(kind, "gone for the test");
        }
        changed();
    }
    void giveBack() {
        {
            std::lock_guard lock(mutex_);
            missing_.reset();
        }
        changed();
    }
    // With Bluetooth present the list is empty, so the link has nothing to open and stays in
    // searching.
    ports::GattResult<std::vector<ports::PairedDevice>> pairedDevices() override {
        std::lock_guard lock(mutex_);
        if (missing_) return *missing_;
        return std::vector<ports::PairedDevice>{};
    }
    ports::GattResult<std::shared_ptr<ports::GattDevice>> device(const std::string&) override {
        return GattFailure::system("no such device", 0x80070490);
    }
    // There is one handler slot and one token: a second registration would replace the first, and
    // removal ignores which token it gets.
    ports::HandlerToken addAvailabilityHandler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
        return 1;
    }
    void removeAvailabilityHandler(ports::HandlerToken) override {
        std::lock_guard lock(mutex_);
        handler_ = nullptr;
    }
    bool watched() {
        std::lock_guard lock(mutex_);
        return handler_ != nullptr;
    }

private:
    // Calls a copy of the handler with the mutex free. The handler may then lead back into this
    // class, for instance to pairedDevices, without blocking on a lock held here.
    void changed() {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        if (handler) handler();
    }
    std::mutex mutex_;
    // Set while Bluetooth is away; empty means present.
    std::optional<GattFailure> missing_;
    std::function<void()> handler_;
};

// The pause between searches never ends here: virtual time stands still, so
// every change below is one the link heard about, not one it polled for.
TEST_F(LinkTest, BluetoothTakenAwayAndGivenBackIsShownAtOnceForEachReason) {
    struct Case {
        GattFailure::Kind kind;
        ConnectionState shown;
        const char* key;
    };
    const Case cases[] = {
        {GattFailure::Kind::BluetoothOff, ConnectionState::BluetoothOff, "bluetoothOff"},
        {GattFailure::Kind::NoAdapter, ConnectionState::NoAdapter, "noAdapter"},
        {GattFailure::Kind::ServiceStopped, ConnectionState::BluetoothStopped, "bluetoothStopped"},
        {GattFailure::Kind::Unsupported, ConnectionState::Unsupported, "unsupported"},
        {GattFailure::Kind::NoSystemBus, ConnectionState::NoSystemBus, "noSystemBus"},
    };
    SwitchableCentral switchable;
    // Built on the fixture's kestrov state and clock but with its own central. It is declared
    // after switchable and so destroyed before it.
    ble::link::DeviceLink watching({kestrov, switchable, clock, nullptr, nullptr});
    ASSERT_TRUE(watching.start());
    // Both conditions matter: without a handler a change would tell nobody, and a link not yet
    // asleep might meet it in an ordinary pass instead of being woken.
    ASSERT_TRUE(eventually([&] { return switchable.watched() && clock.sleeperDeadline().has_value(); }));
    const TimePoint start = clock.now();
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        switchable.takeAway(c.kind);
        ASSERT_TRUE(eventually([&] { return connection() == c.shown; }));
        switchable.giveBack();
        // The link must be back at searching before the next reason is set, so each reason gives
        // exactly two announcements, ten for the five cases.
        ASSERT_TRUE(eventually([&] { return connection() == ConnectionState::Searching; }));
        expected.insert(expected.end(), {c.key, "searching"});
    }
    EXPECT_EQ(clock.now(), start);
    ASSERT_TRUE(eventually([&] { return connections() == expected; }));
    EXPECT_EQ(json::compact(toJson(kestrov.state())), json::compact(toJson(DeviceState{})));
    watching.stop();
    ASSERT_TRUE(eventually([&] { return !switchable.watched(); }));
}

TEST_F(LinkTest, NoBluetoothStackShowsUnsupported) {
    ports::NoGattCentral none("Bluetooth LE isn't available on this system");
    ble::link::DeviceLink unsupported({kestrov, none, clock, nullptr, nullptr});
    ASSERT_TRUE(unsupported.start());
    ASSERT_TRUE(eventually([&] { return connection() == ConnectionState::Unsupported; }));
    ASSERT_TRUE(driveUntil([&] { return clock.now() >= ManualClock().now() + std::chrono::seconds(10); }));
    EXPECT_EQ(linesWith("looking for Kestrov: Bluetooth LE isn't available on this system").size(), 1u);
    // Later passes meet the same answer from the central, and neither the log line nor the
    // announcement is repeated.
    EXPECT_EQ(connections(), (std::vector<std::string>{"unsupported"}));
    unsupported.stop();
}

}  // namespace
}  // namespace kc::testing

namespace kc::testing {
namespace {

TEST_F(LinkTest, SlowDiscoveryAndSlowPassesAreLoggedWithTheirDuration) {
    device = addKestrov();
    sim::SimFaults faults;
    faults.discoveryTakes = std::chrono::milliseconds(2500);
    device->setFaults(faults);
    start();
    ASSERT_TRUE(driveUntil([&] { return connection() == device::ConnectionState::Connected; }));
    // The 2500 milliseconds are logged twice as 2.5 s: here for the discovery itself and below for
    // the search pass that contains it.
    EXPECT_EQ(linesWith("[INFO][kestrov_companion_lib::ble::winrt] service discovery on Kestrov (simulated) took 2.5 s")
                  .size(),
              1u);
    EXPECT_EQ(linesWith("[INFO][kestrov_companion_lib::ble::winrt] looking for Kestrov took 2.5 s").size(), 1u);
    EXPECT_EQ(linesWith(" took ").size(), 2u);
}

}  // namespace
}  // namespace kc::testing

namespace kc::testing {
namespace {

// A device that goes quiet without the platform reporting the loss is
// noticed at the next deadline check.
TEST_F(LinkTest, ALostConnectionIsNoticedAtTheDeadlineWithoutAnyReport) {
    device = addKestrov();
    startConnected();
    sim::SimFaults faults;
    // silent holds back the platform's report of the loss, so the link has to ask; the failing
    // question then counts as a disconnect.
    faults.silent = true;
    faults.failConnectionStatus = ports::GattFailure::system("The object has been closed.", 0x80000013);
    device->setFaults(faults);
    // Read after the device is silenced. The exact match below requires that the link's wait began
    // at this same moment, so nothing may move the clock between connecting and here.
    TimePoint quiet = clock.now();
    ASSERT_TRUE(driveUntil([&] { return !linesWith("Kestrov disconnected, looking again").empty(); }));
    // The idle wait's deadline, five seconds after the link went quiet.
    EXPECT_EQ(clock.now() - quiet, std::chrono::seconds(5));
    EXPECT_EQ(connection(), device::ConnectionState::Searching);
}

}  // namespace
}  // namespace kc::testing
