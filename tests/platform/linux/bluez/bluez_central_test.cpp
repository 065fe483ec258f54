// The BlueZ central against a fake org.bluez on a private bus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/linux/bluez/bluez_central.h"
#include "platform/linux/bluez/fake_bluez.h"

namespace kc::testing {
namespace {

using ports::Bytes;
using ports::GattFailure;
using namespace std::chrono_literals;

// The paths nest from adapter to device to service to characteristic, yet the fake is also told
// each parent by its path, so the two have to agree.
constexpr const char* kAdapter = "/org/bluez/hci0";
constexpr const char* kDevice = "/org/bluez/hci0/dev_AA";
constexpr const char* kService = "/org/bluez/hci0/dev_AA/service0010";
constexpr const char* kStatus = "/org/bluez/hci0/dev_AA/service0010/char0011";
constexpr const char* kCommand = "/org/bluez/hci0/dev_AA/service0010/char0014";
// Kept in lower case, because uuid() is compared with these strings as they stand, even after a
// lookup in upper case.
constexpr const char* kCompanion = "cbc70000-2074-492e-94c3-22d668293a85";
constexpr const char* kStatusUuid = "cbc70002-2074-492e-94c3-22d668293a85";
constexpr const char* kCommandUuid = "cbc70004-2074-492e-94c3-22d668293a85";

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Waits in real time, not on the ManualClock, and returns as soon as the condition holds. The
// check after the loop counts a condition that came true during the last sleep. The condition runs
// on the test's thread, so it has to lock whatever a handler writes.
bool eventually(const std::function<bool()>& condition) {
    auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

// Handler calls, with the name of the thread each came on.
struct Heard {
    std::mutex mutex;
    std::vector<std::string> values;
    std::vector<std::string> threads;
    void add(const Bytes& value) {
        // Linux thread names take at most 16 bytes with their end, so 32 is enough; the zeros
        // leave an empty name if the call fails.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(mutex);
        values.emplace_back(value.begin(), value.end());
        threads.emplace_back(name);
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return values;
    }
};

// Each test gets its own fake, clock and central. The central is declared last and reset in
// TearDown, so it is gone before the clock and the bus it was given.
class BluezCentralTest : public ::testing::Test {
protected:
    FakeBluez fake;
    ManualClock clock;
    std::unique_ptr<platform::linux_desktop::bluez::BluezCentral> central;

    void SetUp() override {
        // The name is claimed before the central exists, because without an owner of org.bluez
        // every search would end as ServiceStopped. The bus address then points the central at the
        // fake's bus instead of the system's.
        fake.claimName();
        platform::linux_desktop::bluez::CentralOptions options;
        options.bus.address = fake.address();
        central = std::make_unique<platform::linux_desktop::bluez::BluezCentral>(clock, options);
    }
    void TearDown() override { central.reset(); }

    // A powered adapter with one connected, resolved Kestrov and its Companion service.
    void addKestrov() {
        // Built from the adapter down, so each object's parent is there first. In addDevice the
        // two flags are paired, then connected; 185 is the MTU that the last test reads back.
        fake.addAdapter(kAdapter, true);
        fake.addDevice(kDevice, "Kestrov", true, true);
        fake.addService(kService, kDevice, kCompanion);
        fake.addCharacteristic(kStatus, kService, kStatusUuid, 185);
        fake.addCharacteristic(kCommand, kService, kCommandUuid, 185);
    }
    // Asks the central anew each time, so two calls give two handles, which the background connect
    // test relies on. The streamed error() is evaluated only when the check fails, so a success
    // never touches it.
    std::shared_ptr<ports::GattDevice> device(const std::string& path = kDevice) {
        auto found = central->device(path);
        EXPECT_TRUE(found) << found.error().describe();
        return found ? *found : nullptr;
    }
    // Takes the first service, which is enough because addKestrov makes just one on this device.
    // If discovery found none, at(0) throws and the test fails there.
    std::shared_ptr<ports::GattCharacteristic> characteristic(const char* uuid) {
        auto services = device()->discoverServices();
        EXPECT_TRUE(services) << services.error().describe();
        auto found = (*services).at(0)->characteristics(uuid);
        EXPECT_TRUE(found && found->size() == 1);
        return found->at(0);
    }
};

// dev_BB is added before dev_AA, so the order in the result can't be the order of adding. dev_CC
// is connected but not paired and dev_DD isn't low energy, so both drop out, while dev_BB stays
// although it is not connected.
TEST_F(BluezCentralTest, ListsPairedLowEnergyDevicesInPathOrderByTheirShownName) {
    fake.addAdapter(kAdapter, true);
    fake.addDevice("/org/bluez/hci0/dev_BB", "Kestrov B", true, false);
    fake.addDevice("/org/bluez/hci0/dev_AA", "KESTROV a", true, true);
    fake.addDevice("/org/bluez/hci0/dev_CC", "Kestrov never paired", false, true);
    fake.addDevice("/org/bluez/hci0/dev_DD", "Kestrov headset", true, true, /*lowEnergy=*/false);

    auto listed = central->pairedDevices();
    ASSERT_TRUE(listed) << listed.error().describe();
    // An ASSERT, since the lines below index two entries.
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].id, "/org/bluez/hci0/dev_AA");
    EXPECT_EQ((*listed)[0].name, "KESTROV a");
    EXPECT_EQ((*listed)[1].id, "/org/bluez/hci0/dev_BB");
}

TEST_F(BluezCentralTest, WithoutAUsableAdapterOrServiceTheFailureSaysWhichIsMissing) {
    // The checks run left to right: error() may be asked only once the result is known to be a
    // failure.
    auto failsWith = [&](GattFailure::Kind kind, const std::string& text) {
        auto listed = central->pairedDevices();
        return !listed && listed.error().kind == kind && listed.error().text.find(text) != std::string::npos;
    };
    EXPECT_TRUE(failsWith(GattFailure::Kind::NoAdapter, "no Bluetooth adapter"));
    // The states build on each other: no adapter, one without power, then the same one powered.
    // One central answers for all three, so it must not hold on to an earlier failure.
    fake.addAdapter(kAdapter, false);
    EXPECT_TRUE(failsWith(GattFailure::Kind::BluetoothOff, "Bluetooth is turned off"));
    fake.set(kAdapter, "org.bluez.Adapter1", "Powered", g_variant_new_boolean(TRUE));
    fake.addDevice(kDevice, "Kestrov", true, true);
    auto listed = central->pairedDevices();
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 1u);
}

TEST_F(BluezCentralTest, AnUnreachableSystemBusIsNamedWithWhatToDo) {
    platform::linux_desktop::bluez::CentralOptions options;
    options.bus.address = "unix:path=" + (std::filesystem::temp_directory_path() / "kestrov-no-bus-here").string();
    // A central of its own, aimed at a socket path where nothing listens, since the fixture's
    // central has a working bus. This is NoSystemBus, unlike ServiceStopped, where the bus answers
    // but nobody owns org.bluez.
    platform::linux_desktop::bluez::BluezCentral apart(clock, options);
    auto listed = apart.pairedDevices();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, GattFailure::Kind::NoSystemBus);
    EXPECT_THAT(listed.error().text, ::testing::StartsWith("can't reach the system bus at unix:path="));
    // Only the start and the advice are compared; whatever stands between them, such as the
    // system's own reason, is left open.
    EXPECT_THAT(listed.error().text,
                ::testing::HasSubstr("; Bluetooth is reached through it: start the system's D-Bus service (for "
                                     "example: sudo systemctl start dbus), or run the app where it can reach the "
                                     "system bus (not in a container without it)"));
}

TEST_F(BluezCentralTest, BluetoothdStoppingAndStartingIsNoticedByTheSameCentral) {
    addKestrov();
    ASSERT_TRUE(central->pairedDevices());
    // Only the name goes; the bus stays up. The failure must therefore be ServiceStopped and still
    // carry the D-Bus error name.
    fake.releaseName();
    auto gone = central->pairedDevices();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, GattFailure::Kind::ServiceStopped);
    EXPECT_NE(gone.error().text.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
        << gone.error().text;
    fake.claimName();
    EXPECT_TRUE(central->pairedDevices());
}

// What the link hears about Bluetooth coming and going: each change that can
// make it usable or unusable, and nothing for a device's own changes.
TEST_F(BluezCentralTest, TellsWhenBluetoothMayHaveComeOrGone) {
    std::mutex mutex;
    std::vector<std::string> heard;
    // Written by the test and read in the handler, so the mutex guards it along with the list. It
    // is still empty while the central connects and the device is added, and a call then would put
    // an unexpected entry in the list.
    std::string step;
    auto token = central->addAvailabilityHandler([&] {
        std::lock_guard lock(mutex);
        heard.push_back(step);
    });
    (void)central->pairedDevices();  // connects, as the link's first search does
    fake.addDevice(kDevice, "Kestrov", true, true);

    struct Change {
        const char* name;
        std::function<void()> make;
        bool told;
    };
    // Each row starts from the state the rows before it left: the adapter is plugged in without
    // power, renamed, powered on, powered off and unplugged. Six of the eight changes must be
    // told, an adapter without power among them.
    const Change changes[] = {
        {"device disconnects",
         [&] { fake.set(kDevice, "org.bluez.Device1", "Connected", g_variant_new_boolean(FALSE)); }, false},
        {"adapter plugged in", [&] { fake.addAdapter(kAdapter, false); }, true},
        {"adapter's name changes",
         [&] { fake.set(kAdapter, "org.bluez.Adapter1", "Alias", g_variant_new_string("x")); }, false},
        {"adapter powered on",
         [&] { fake.set(kAdapter, "org.bluez.Adapter1", "Powered", g_variant_new_boolean(TRUE)); }, true},
        {"adapter powered off",
         [&] { fake.set(kAdapter, "org.bluez.Adapter1", "Powered", g_variant_new_boolean(FALSE)); }, true},
        {"adapter unplugged", [&] { fake.remove(kAdapter); }, true},
        {"service stops", [&] { fake.releaseName(); }, true},
        {"service starts", [&] { fake.claimName(); }, true},
    };
    std::vector<std::string> expected;
    for (const Change& change : changes) {
        {
            std::lock_guard lock(mutex);
            // Set before the change is made, so that a quick call already finds the right label.
            step = change.name;
        }
        change.make();
        // There is nothing to wait for here. A stray call would add one entry, under this label or
        // a later one, and the comparison at the end would fail.
        if (!change.told) continue;
        expected.emplace_back(change.name);
        // Deliveries keep their order, so a change that told nothing would show before this one.
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return heard.size() >= expected.size();
        })) << change.name;
    }
    // Removed while the locals it captures still live, and before the mutex is taken, since a call
    // still running may need that mutex to finish.
    central->removeAvailabilityHandler(token);
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, expected);
}

TEST_F(BluezCentralTest, APairedDeviceThatIsNotConnectedIsConnectedInTheBackgroundOnce) {
    fake.addAdapter(kAdapter, true);
    fake.addDevice(kDevice, "Kestrov", true, false);
    // Connect stays unanswered, so device() can return only if it doesn't wait for the connection.
    // The second call comes while the first attempt is still open and must not start another.
    fake.holdConnects(true);
    auto first = device();
    auto second = device();
    EXPECT_EQ(*first->connected(), false);
    ASSERT_TRUE(eventually([&] { return fake.calls(kDevice, "Connect") == 1; }));
    // Gives a second Connect, if there were one, the time to arrive; the count of 1 above could
    // have been seen too early.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(fake.calls(kDevice, "Connect"), 1);

    fake.holdConnects(false);
    // The handle made before the connection must follow the property, with no new call to
    // device().
    fake.set(kDevice, "org.bluez.Device1", "Connected", g_variant_new_boolean(TRUE));
    EXPECT_EQ(*first->connected(), true);
}

TEST_F(BluezCentralTest, ADeviceThatIsNotPairedOrNotThereIsRefused) {
    fake.addAdapter(kAdapter, true);
    // Connected but not paired: being connected is not enough, and the refusal must come without
    // any Connect call.
    fake.addDevice(kDevice, "Kestrov", false, true);
    auto unpaired = central->device(kDevice);
    ASSERT_FALSE(unpaired);
    EXPECT_EQ(unpaired.error().text, "Kestrov isn't paired with this computer");
    EXPECT_EQ(fake.calls(kDevice, "Connect"), 0);

    auto missing = central->device("/org/bluez/hci0/dev_FF");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text.find("(org.freedesktop.DBus.Error.UnknownObject)"), std::string::npos);
    // A D-Bus object path starts with a slash, so this text can't be one; it has to come back as a
    // failure like the others.
    EXPECT_FALSE(central->device("not a path"));
}

TEST_F(BluezCentralTest, ServiceDiscoveryWaitsForServicesResolvedAndListsPrimaryServicesOfThatDevice) {
    addKestrov();
    fake.set(kDevice, "org.bluez.Device1", "ServicesResolved", g_variant_new_boolean(FALSE));
    // Two services that must not be listed: this one belongs to the device but isn't primary, and
    // the one on dev_BB has the right UUID under the wrong device. The single result below leaves
    // out both.
    fake.addService("/org/bluez/hci0/dev_AA/service0030", kDevice, "0000180f-0000-1000-8000-00805f9b34fb", false);
    fake.addDevice("/org/bluez/hci0/dev_BB", "Other", true, true);
    fake.addService("/org/bluez/hci0/dev_BB/service0010", "/org/bluez/hci0/dev_BB", kCompanion);

    // Runs on a thread of its own because discovery blocks. Still waiting after 50 ms shows that
    // it didn't settle for services not yet resolved; the property change then ends the wait.
    auto found = std::async(std::launch::async, [&] { return device()->discoverServices(); });
    EXPECT_EQ(found.wait_for(50ms), std::future_status::timeout);
    fake.set(kDevice, "org.bluez.Device1", "ServicesResolved", g_variant_new_boolean(TRUE));
    auto services = found.get();
    ASSERT_TRUE(services) << services.error().describe();
    ASSERT_EQ(services->size(), 1u);
    EXPECT_EQ((*services)[0]->uuid(), kCompanion);
}

TEST_F(BluezCentralTest, ServiceDiscoveryEndsUnreachableAtItsDeadlineOrWhenTheDeviceDisconnects) {
    addKestrov();
    fake.set(kDevice, "org.bluez.Device1", "ServicesResolved", g_variant_new_boolean(FALSE));
    auto timed = std::async(std::launch::async, [&] { return device()->discoverServices(); });
    EXPECT_EQ(timed.wait_for(50ms), std::future_status::timeout);
    // Until the wait has seen its deadline pass, however late it started.
    while (timed.wait_for(5ms) == std::future_status::timeout) clock.advance(31s);
    // This wait is ended by the manual clock alone: the services stay unresolved and the device
    // stays connected.
    auto late = timed.get();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().describe(), "GATT status(1)");

    // The clock stands still this time, so only the disconnect can end the wait. The caller sees
    // the same GATT status as after a deadline.
    auto dropped = std::async(std::launch::async, [&] { return device()->discoverServices(); });
    EXPECT_EQ(dropped.wait_for(50ms), std::future_status::timeout);
    fake.set(kDevice, "org.bluez.Device1", "Connected", g_variant_new_boolean(FALSE));
    auto gone = dropped.get();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().describe(), "GATT status(1)");
}

TEST_F(BluezCentralTest, CharacteristicsAreFoundByUuidInAnyCaseAndAGoneServiceIsUnreachable) {
    addKestrov();
    auto services = device()->discoverServices();
    ASSERT_TRUE(services);
    auto service = (*services)[0];
    auto upper = service->characteristics("CBC70002-2074-492E-94C3-22D668293A85");
    ASSERT_TRUE(upper);
    ASSERT_EQ(upper->size(), 1u);
    EXPECT_EQ((*upper)[0]->uuid(), kStatusUuid);
    // A UUID the service doesn't have is a success with an empty list. Once the service itself is
    // gone, the same handle gives a failure, so callers can tell the two apart.
    auto none = service->characteristics("cbc70009-2074-492e-94c3-22d668293a85");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    fake.remove(kService);
    auto gone = service->characteristics(kStatusUuid);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().describe(), "GATT status(1)");
}

TEST_F(BluezCentralTest, WritesCarryTheirKindAsBluezWriteType) {
    addKestrov();
    auto command = characteristic(kCommandUuid);
    // Both kinds go to the same characteristic, so the type follows the argument of each call:
    // WithoutResponse becomes "command" and WithResponse "request".
    ASSERT_TRUE(command->write(bytes("{\"cmd\":\"click\"}"), ports::WriteKind::WithoutResponse));
    ASSERT_TRUE(command->write(bytes("{\"k\":\"speed\",\"v\":3}"), ports::WriteKind::WithResponse));
    auto writes = fake.writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].type, "command");
    EXPECT_EQ(writes[0].bytes, bytes("{\"cmd\":\"click\"}"));
    EXPECT_EQ(writes[1].type, "request");
    EXPECT_EQ(writes[0].path, kCommand);
}

TEST_F(BluezCentralTest, NotificationsReachHandlersOnTheCentralsThreadButReadEchoesAndImpostorsDoNot) {
    addKestrov();
    auto status = characteristic(kStatusUuid);
    ASSERT_TRUE(status->enableNotifications());
    EXPECT_EQ(fake.calls(kStatus, "StartNotify"), 1);
    Heard heard;
    auto token = status->addValueChangedHandler([&](const Bytes& value) { heard.add(value); });
    ASSERT_TRUE(token);

    fake.notify(kStatus, bytes("one"));
    // A read makes BlueZ announce the value it read as a property change, which looks like a
    // notification. The reader gets "read" as its result, and the handler must not hear it a
    // second time.
    fake.setValue(kStatus, bytes("read"));
    auto read = status->read();
    ASSERT_TRUE(read) << read.error().describe();
    EXPECT_EQ(*read, bytes("read"));
    // The same path and a value, but sent by a connection that doesn't own org.bluez, so the path
    // alone must not be enough to accept it.
    fake.notifyAsImpostor(kStatus, bytes("forged"));
    fake.notify(kStatus, bytes("two"));
    ASSERT_TRUE(eventually([&] { return heard.all().size() >= 2; }));
    // Two entries could also be "one" and a wrong value with "two" still to come, so there is a
    // pause before the exact comparison.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(heard.all(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(heard.threads.front(), "bluez-signals");

    status->removeValueChangedHandler(*token);
    // The last value after removal must not arrive; the count stays at 2.
    fake.notify(kStatus, bytes("three"));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(heard.all().size(), 2u);
}

TEST_F(BluezCentralTest, ANotificationDuringAReadIsKeptAndOnlyTheEchoIsDropped) {
    addKestrov();
    auto status = characteristic(kStatusUuid);
    Heard heard;
    ASSERT_TRUE(status->addValueChangedHandler([&](const Bytes& value) { heard.add(value); }));
    fake.setValue(kStatus, bytes("value"));
    fake.holdReads(true);
    auto read = std::async(std::launch::async, [&] { return status->read(); });
    // Waits until the read has reached the fake. Without this, the notification could be sent
    // before the read began and the test would prove nothing.
    ASSERT_TRUE(eventually([&] { return fake.heldReads() == 1; }));
    fake.notify(kStatus, bytes("during"));
    // The read now ends with "value" and its echo. Dropping every change seen during a read would
    // lose "during", and dropping none would let "value" through as well.
    fake.releaseReads();
    ASSERT_TRUE(read.get());
    ASSERT_TRUE(eventually([&] { return heard.all().size() >= 1; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(heard.all(), (std::vector<std::string>{"during"}));
}

// An error as BlueZ sends it, a name and a message, and what the user is shown: the message first,
// then the name in brackets.
struct MappedError {
    DBusError error;
    std::string text;
};

TEST_F(BluezCentralTest, EveryBluezErrorKeepsItsTextAndName) {
    // Two cases share the name Failed and differ in their message alone, so neither part can be
    // left out of the text.
    const MappedError cases[] = {
        {{"org.bluez.Error.NotPermitted", "Read not permitted"}, "Read not permitted (org.bluez.Error.NotPermitted)"},
        {{"org.bluez.Error.Failed", "Operation failed with ATT error: 0x0e"},
         "Operation failed with ATT error: 0x0e (org.bluez.Error.Failed)"},
        {{"org.bluez.Error.Failed", "Not connected"}, "Not connected (org.bluez.Error.Failed)"},
        {{"org.bluez.Error.InProgress", "In Progress"}, "In Progress (org.bluez.Error.InProgress)"},
        {{"org.bluez.Error.NotAuthorized", "Operation Not Authorized"},
         "Operation Not Authorized (org.bluez.Error.NotAuthorized)"},
    };
    addKestrov();
    auto status = characteristic(kStatusUuid);
    for (const MappedError& mapped : cases) {
        // All three methods get the error, so reading, writing and subscribing are held to the
        // same kind and the same text.
        for (const char* method : {"ReadValue", "WriteValue", "StartNotify"})
            fake.failMethod(kStatus, method, mapped.error);
        auto read = status->read();
        auto written = status->write(bytes("x"), ports::WriteKind::WithResponse);
        auto enabled = status->enableNotifications();
        for (const GattFailure* failure : {&read.error(), &written.error(), &enabled.error()}) {
            EXPECT_EQ(failure->kind, GattFailure::Kind::System);
            EXPECT_EQ(failure->describe(), mapped.text);
        }
    }
}

TEST_F(BluezCentralTest, StartNotifyOnACharacteristicThisAppAlreadyHearsIsFine) {
    addKestrov();
    auto status = characteristic(kStatusUuid);
    // BlueZ uses the general name Failed here too, which the test above keeps as an error. Only
    // the message tells that notifications are already on, and that counts as success.
    fake.failMethod(kStatus, "StartNotify", {"org.bluez.Error.Failed", "Already notifying"});
    EXPECT_TRUE(status->enableNotifications());
}

TEST_F(BluezCentralTest, AReadWhoseObjectVanishesFailsAndAnUnansweredOneEndsAtItsDeadline) {
    addKestrov();
    auto status = characteristic(kStatusUuid);
    fake.holdReads(true);
    auto vanished = std::async(std::launch::async, [&] { return status->read(); });
    ASSERT_TRUE(eventually([&] { return fake.heldReads() == 1; }));
    // The read is already waiting when its object goes, so it must end with the bus's error,
    // without help from the clock.
    fake.remove(kStatus);
    auto failed = vanished.get();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text.find("(org.freedesktop.DBus.Error.UnknownObject)"), std::string::npos);

    // The other characteristic is used, since the status one no longer exists.
    auto command = characteristic(kCommandUuid);
    Heard heard;
    ASSERT_TRUE(command->addValueChangedHandler([&](const Bytes& value) { heard.add(value); }));
    auto unanswered = std::async(std::launch::async, [&] { return command->read(); });
    ASSERT_TRUE(eventually([&] { return fake.heldReads() == 1; }));
    // Sent while the read is open, when it can't yet be told from an echo. No reply ever comes, so
    // running into the deadline must also let it through to the handler.
    fake.notify(kCommand, bytes("held back"));
    while (unanswered.wait_for(5ms) == std::future_status::timeout) clock.advance(31s);
    auto late = unanswered.get();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text, "BlueZ didn't answer the read in time");
    // What came while it waited is not lost.
    EXPECT_TRUE(eventually([&] { return heard.all() == std::vector<std::string>{"held back"}; }));
}

TEST_F(BluezCentralTest, ConnectionHandlersHearDisconnectsRemovalsAndBluetoothdStopping) {
    addKestrov();
    auto kestrov = device();
    std::mutex mutex;
    std::vector<bool> heard;
    ASSERT_TRUE(kestrov->addConnectionHandler([&](bool connected) {
        std::lock_guard lock(mutex);
        heard.push_back(connected);
    }));
    // Each step waits for its own call before the next change, so two changes can't run together
    // and the order in the list is certain.
    auto count = [&] {
        std::lock_guard lock(mutex);
        return heard.size();
    };
    fake.set(kDevice, "org.bluez.Device1", "Connected", g_variant_new_boolean(FALSE));
    ASSERT_TRUE(eventually([&] { return count() == 1; }));
    fake.set(kDevice, "org.bluez.Device1", "Connected", g_variant_new_boolean(TRUE));
    ASSERT_TRUE(eventually([&] { return count() == 2; }));
    // Neither the removal nor the stop changes the Connected property, yet each is told as false.
    // The stop is told even though the device was removed before it, hence two false entries at
    // the end.
    fake.remove(kDevice);
    ASSERT_TRUE(eventually([&] { return count() == 3; }));
    fake.releaseName();
    ASSERT_TRUE(eventually([&] { return count() == 4; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, (std::vector<bool>{false, true, false, false}));
}

TEST_F(BluezCentralTest, TheMtuComesFromTheDevicesCharacteristics) {
    addKestrov();
    auto mtu = device()->mtu();
    ASSERT_TRUE(mtu);
    EXPECT_EQ(*mtu, 185);
    // This device has no characteristics and must give no MTU, rather than the 185 of the other
    // device.
    fake.addDevice("/org/bluez/hci0/dev_BB", "Other", true, true);
    auto other = device("/org/bluez/hci0/dev_BB");
    EXPECT_FALSE(other->mtu());
}

}  // namespace
}  // namespace kc::testing
