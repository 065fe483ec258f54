// The Bluetooth thread's open and connection loop over the BlueZ central,
// with the simulated Kestrov answering behind a fake org.bluez.
#include <mutex>
#include <set>

#include "ble/link_fixture.h"
#include "platform/linux/bluez/bluez_central.h"
#include "platform/linux/bluez/fake_bluez.h"

namespace kc::testing {
namespace {

using device::ConnectionState;
namespace uuid = device::uuid;

// The paths nest as BlueZ's do: adapter, device, service, characteristic. The tests that remove
// the adapter or add a second service build on the same prefix.
constexpr const char* kDevice = "/org/bluez/hci0/dev_AA";
constexpr const char* kService = "/org/bluez/hci0/dev_AA/service0010";
// The link's pause between two searches.
constexpr Duration kSearchPause = std::chrono::seconds(3);

// Runs a real DeviceLink over a real BluezCentral; only the far side of the bus is played. A read
// or write goes from the link through the central to `fake`, whose backend turns the object path
// into a UUID and asks the simulated device. Notifications travel the other way, from the device's
// value handlers to `fake.notify`.
class LinkOverBluezTest : public LinkTest {
protected:
    FakeBluez fake;
    std::unique_ptr<platform::linux_desktop::bluez::BluezCentral> bluez;
    // Filled as characteristics are added and read by the backend callbacks. Entries outlive a
    // removed service, which does no harm to a later one because its paths differ.
    std::map<std::string, std::string> uuidOf;  // characteristic path -> UUID

    // The bus name, adapter, device and service are all in place before the link starts, so its
    // first search can find the Kestrov without virtual time having to move.
    void SetUp() override {
        device = std::make_shared<sim::SimulatedKestrov>(clock, "Kestrov (simulated)", linuxWords().gattStatus);
        fake.claimName();
        fake.addAdapter("/org/bluez/hci0", true);
        fake.addDevice(kDevice, device->name(), true, true);
        addCompanionService(kService, 0x11);
        // Mirrors the simulated radio link into BlueZ's property, which is how
        // `device->disconnect()` and `device->reconnect()` in the tests become visible on the bus.
        device->addConnectionHandler([this](bool connected) {
            fake.set(kDevice, "org.bluez.Device1", "Connected", g_variant_new_boolean(connected));
        });
        // Each callback answers with nullopt for success. A refusal by the device becomes a D-Bus
        // error that carries the device's own description.
        fake.setBackend({
            .read = [this](const std::string& path, ports::Bytes& out) -> std::optional<DBusError> {
                auto value = device->read(uuidOf[path]);
                if (!value) return DBusError{"org.bluez.Error.Failed", value.error().describe()};
                out = *value;
                return std::nullopt;
            },
            .write = [this](const std::string& path, const ports::Bytes& bytes,
                            const std::string& type) -> std::optional<DBusError> {
                // "command" is BlueZ's name for a write without response; every other type, an
                // empty one included, is treated as a write that wants an answer.
                auto kind = type == "command" ? ports::WriteKind::WithoutResponse : ports::WriteKind::WithResponse;
                auto written = device->write(uuidOf[path], bytes, kind);
                if (!written) return DBusError{"org.bluez.Error.Failed", written.error().describe()};
                return std::nullopt;
            },
            .startNotify = [this](const std::string& path) -> std::optional<DBusError> {
                auto enabled = device->enableNotifications(uuidOf[path]);
                if (!enabled) return DBusError{"org.bluez.Error.Failed", enabled.error().describe()};
                return std::nullopt;
            },
        });
        platform::linux_desktop::bluez::CentralOptions options;
        options.bus.address = fake.address();
        bluez = std::make_unique<platform::linux_desktop::bluez::BluezCentral>(clock, options);
        // The link is handed the central itself, not a share in its ownership, so `bluez` has to
        // be built first and destroyed last.
        link =
            std::make_unique<ble::link::DeviceLink>(ble::link::LinkParts{kestrov, *bluez, clock, &feedback, nullptr});
        ASSERT_TRUE(link->start());
        // Every test body therefore begins connected, with one "connected to" line already in the
        // log. Later counts include that line.
        ASSERT_TRUE(eventually([&] { return connection() == ConnectionState::Connected; }));
    }
    // The Companion service as BlueZ shows it, at `service`, its
    // characteristics numbered from `handle`; the device notifies there.
    std::vector<std::string> addCompanionService(const std::string& service, int handle) {
        fake.addService(service, kDevice, std::string(uuid::service));
        std::vector<std::string> paths;
        for (std::string_view id :
             {uuid::info, uuid::status, uuid::event, uuid::command, uuid::settings, uuid::descriptor}) {
            // The handle is printed as four hex digits and then raised: starting from 0x11, info
            // becomes char0011, status char0012, and so on to descriptor at char0016.
            char path[80];
            (void)std::snprintf(path, sizeof path, "%s/char%04x", service.c_str(), handle++);
            fake.addCharacteristic(path, service, std::string(id));
            uuidOf[path] = std::string(id);
            paths.emplace_back(path);
            // The path is copied into the handler because `path` is a buffer local to this loop
            // pass. Handlers stay registered when a service is removed, so after a second service
            // is added the status UUID has two, for char0012 and char0022; the look into `shown`
            // silences the one whose object is gone.
            device->addValueHandler(std::string(id), [this, at = std::string(path)](const ports::Bytes& bytes) {
                std::lock_guard lock(shownMutex);
                if (shown.count(at)) fake.notify(at, bytes);
            });
        }
        // The paths count as shown only once all six objects exist, so a value sent while the
        // service is being built is not notified from half of it.
        std::lock_guard lock(shownMutex);
        shown.insert(paths.begin(), paths.end());
        return paths;
    }
    void removeCompanionService(const std::string& service, const std::vector<std::string>& characteristics) {
        {
            // Notifying happens under this same lock, so once the block ends no handler is still
            // notifying from these paths and none will start. Only then are the objects removed,
            // characteristics before the service that holds them.
            std::lock_guard lock(shownMutex);
            for (const auto& path : characteristics) shown.erase(path);
        }
        for (const auto& path : characteristics) fake.remove(path);
        fake.remove(service);
    }

    std::mutex shownMutex;
    std::set<std::string> shown;  // characteristic paths BlueZ shows now

    void TearDown() override {
        // SetUp can stop at a failed assertion before the link exists, hence the check. The link
        // is stopped and destroyed before the central it works on.
        if (link) link->stop();
        link.reset();
        bluez.reset();
    }

    // Virtual time moves only through the search pauses. The link's other
    // waits here are for BlueZ, which answers over the bus in real time: time
    // moved to their deadlines would run out reads that are on their way.
    bool searchUntilConnected() {
        return eventually([&] {
            if (connection() == ConnectionState::Connected) return true;
            std::optional<TimePoint> next = clock.sleeperDeadline(std::chrono::milliseconds(20));
            // Exact equality tells a search pause from other waits: with the clock at 10 s, a
            // sleeper due at 13 s is let through, while one due at 15 s is left alone. It holds
            // because the clock stands still between a sleeper's start and this look at it.
            if (next && *next == clock.now() + kSearchPause) clock.set(*next);
            return false;
        });
    }
};

TEST_F(LinkOverBluezTest, OpensTheKestrovAndRunsItsConnectionLoop) {
    auto state = kestrov.state();
    EXPECT_EQ(state.name, "Kestrov (simulated)");
    EXPECT_TRUE(state.commands);
    EXPECT_EQ(linesWith("connected to Kestrov (simulated): firmware 1.4.2, protocol 1, device Id KV-SIM-0001").size(),
              1u);
    // The settings are waited for separately, since SetUp waits only for the connection state.
    ASSERT_TRUE(eventually([&] { return kestrov.settings().state == ble::SettingsLoadState::Ready; }));

    device->sendEvent("gesture", std::nullopt, "wake");
    ASSERT_TRUE(eventually([&] { return kestrov.state().lastEvent.has_value(); }));
    EXPECT_EQ(kestrov.state().lastEvent->name, "wake");
    EXPECT_EQ(linesWith("Kestrov head gesture: wake").size(), 1u);

    ASSERT_TRUE(kestrov.keyClicks().send("drag"));
    ASSERT_TRUE(eventually([&] { return kestrov.state().status && kestrov.state().status->drag; }));
    EXPECT_EQ(device->writes(std::string(uuid::command)), (std::vector<std::string>{R"({"cmd":"drag"})"}));
    bool unanswered = false;
    // Other writes may be in the list too, so one of type "command" is enough to show that the key
    // click went out without asking for a response.
    for (const FakeWrite& write : fake.writes()) unanswered |= write.type == "command";
    EXPECT_TRUE(unanswered);

    ASSERT_TRUE(kestrov.settingsChanges().send("speed", 7));
    ASSERT_TRUE(eventually([&] { return kestrov.settings().values["speed"] == 7; }));
}

// The device restarts its GATT server while the radio link stays up: BlueZ
// removes the service's objects and shows the new ones under new paths. The
// link must not stay "connected" to the old ones, deaf to the new service.
TEST_F(LinkOverBluezTest, AServiceThatGoesAwayWhileConnectedIsOpenedAgain) {
    std::vector<std::string> old;
    // SetUp drops the paths it was given, so they are built again here: 0x11 up to and including
    // 0x16, the six characteristics.
    for (int handle = 0x11; handle < 0x17; ++handle) {
        char path[80];
        (void)std::snprintf(path, sizeof path, "%s/char%04x", kService, handle);
        old.emplace_back(path);
    }
    removeCompanionService(kService, old);
    ASSERT_TRUE(eventually([&] { return connection() == ConnectionState::Searching; }));
    EXPECT_EQ(linesWith("Kestrov link: the Companion service went away while the device stayed connected").size(), 1u);
    EXPECT_FALSE(kestrov.keyClicks().filled());

    // The device path stays the same while service and characteristics get new ones, so a link
    // that kept its old paths would find nothing behind them.
    addCompanionService("/org/bluez/hci0/dev_AA/service0020", 0x21);
    ASSERT_TRUE(searchUntilConnected());
    // One line from SetUp and one from the reopening.
    EXPECT_EQ(linesWith("connected to Kestrov (simulated)").size(), 2u);
    // The old paths have left `shown`, so this event can reach the link only through the new
    // service's event characteristic, char0023.
    device->sendEvent("gesture", std::nullopt, "sleep");
    ASSERT_TRUE(eventually([&] { return kestrov.state().lastEvent && kestrov.state().lastEvent->name == "sleep"; }));
}

TEST_F(LinkOverBluezTest, ADisconnectIsHeardAndTheKestrovIsFoundAgain) {
    // The service's objects stay on the bus here; what changes is the device's Connected property,
    // set by the handler from SetUp.
    device->disconnect();
    ASSERT_TRUE(eventually([&] { return !linesWith("Kestrov disconnected, looking again").empty(); }));
    EXPECT_EQ(connection(), ConnectionState::Searching);
    EXPECT_FALSE(kestrov.keyClicks().filled());

    device->reconnect();
    ASSERT_TRUE(searchUntilConnected());
    EXPECT_EQ(linesWith("connected to Kestrov (simulated)").size(), 2u);
}

// Virtual time stands still: the link sees Bluetooth go and come back from
// BlueZ's signals, not from a later search.
TEST_F(LinkOverBluezTest, BluetoothGoingAndComingBackIsShownAtOnce) {
    constexpr const char* kAdapter = "/org/bluez/hci0";
    auto powered = [&](bool on) { fake.set(kAdapter, "org.bluez.Adapter1", "Powered", g_variant_new_boolean(on)); };
    // `giveBack` has to undo all that `takeAway` did, because the cases share one link and each
    // starts from the connected state the last one left.
    struct Case {
        const char* name;
        std::function<void()> takeAway;
        std::function<void()> giveBack;
        ConnectionState shown;
        const char* logged;
    };
    const Case cases[] = {
        {"turned off",
         [&] {
             device->disconnect();
             powered(false);
         },
         [&] {
             device->reconnect();
             powered(true);
         },
         ConnectionState::BluetoothOff, "looking for Kestrov: Bluetooth is turned off"},
        {"adapter unplugged",
         [&] {
             device->disconnect();
             fake.remove(kAdapter);
         },
         [&] {
             device->reconnect();
             fake.addAdapter(kAdapter, true);
         },
         ConnectionState::NoAdapter, "looking for Kestrov: no Bluetooth adapter"},
        {"bluetoothd stopped", [&] { fake.releaseName(); }, [&] { fake.claimName(); },
         ConnectionState::BluetoothStopped, "looking for Kestrov: the Bluetooth service isn't running: "},
    };
    const TimePoint start = clock.now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.takeAway();
        ASSERT_TRUE(eventually([&] { return connection() == c.shown; }));
        // The log gathers lines over all the cases, but each case has its own text, so one match
        // means the state was logged once and not repeated.
        EXPECT_EQ(linesWith(c.logged).size(), 1u);
        EXPECT_FALSE(kestrov.keyClicks().filled());
        EXPECT_EQ(kestrov.settings().state, ble::SettingsLoadState::Unavailable);
        c.giveBack();
        ASSERT_TRUE(eventually([&] { return connection() == ConnectionState::Connected; }));
    }
    // Had the link come back through a search pause, the clock would have had to move by those 3
    // seconds.
    EXPECT_EQ(clock.now(), start);
    // One connection from SetUp and one after each of the three cases.
    EXPECT_EQ(linesWith("connected to Kestrov (simulated)").size(), 4u);
}

}  // namespace
}  // namespace kc::testing
