/*
 * Checks the simulated device and its central, which stand in for real Bluetooth hardware in other
 * tests. A write or status change goes into the device, which applies it and queues a
 * notification; the device's own thread then calls the handlers. Handlers here append to vectors
 * guarded by a mutex, so a test must flush the device, or wait, before it reads them. SimFaults
 * switches refusals, dropped links, held writes and looser behaviour on and off, and setFaults
 * replaces the whole set at once. Time comes from a ManualClock that moves only when told to.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "device/companion_service.h"
#include "sim/simulated_central.h"

namespace kc::sim {
namespace {

namespace uuid = device::uuid;
using ports::Bytes;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The clock is declared before the device because the device is constructed from it, and members
// are built in order of declaration.
class SimulatedKestrovTest : public ::testing::Test {
protected:
    ManualClock clock;
    SimulatedKestrov device{clock};
    std::vector<std::pair<std::string, std::string>> notified;
    std::mutex mutex;

    // Returns a copy of what has arrived so far, after letting pending notifications through.
    // Without the flush a count could be taken too early.
    std::vector<std::pair<std::string, std::string>> seen() {
        // Must come before the lock: the handlers take the same mutex, so flushing while holding
        // it would leave both sides waiting for each other.
        device.flush();
        std::lock_guard lock(mutex);
        return notified;
    }

    // The handler keeps its own string copy of the id, as it outlives this call and a string_view
    // might not stay valid that long. Listening alone delivers nothing until enableNotifications
    // is called for the same characteristic.
    void listen(std::string_view id) {
        device.addValueHandler(std::string(id), [this, id = std::string(id)](const Bytes& value) {
            std::lock_guard lock(mutex);
            notified.emplace_back(id, text(value));
        });
    }
};

TEST_F(SimulatedKestrovTest, NotifiesOnlyOnceNotificationsAreOn) {
    listen(uuid::status);
    auto status = device.status();
    // Changed while notifications are still off. The change is not kept for later either: after
    // they are turned on, the one notification is for 49.
    status.battery = 50;
    device.setStatus(status);
    EXPECT_TRUE(seen().empty());
    ASSERT_TRUE(device.enableNotifications(std::string(uuid::status)));
    status.battery = 49;
    device.setStatus(status);
    device.setStatus(status);  // unchanged: nothing to notify
    ASSERT_EQ(seen().size(), 1u);
    auto decoded = json::read<device::Status>(notified[0].second);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, status);
    // A read gives the very same text as the notification, so a client can use one decoder for
    // both.
    EXPECT_EQ(text(*device.read(std::string(uuid::status))), notified[0].second);
}

TEST_F(SimulatedKestrovTest, CommandsToggleDragAndScroll) {
    listen(uuid::status);
    ASSERT_TRUE(device.enableNotifications(std::string(uuid::status)));
    // Drag is toggled twice and ends off, scroll once and ends on. A click changes no status, so
    // four commands give three notifications.
    for (const char* command : {"click", "drag", "scroll", "drag"})
        ASSERT_TRUE(device.write(std::string(uuid::command), bytes(std::string(R"({"cmd":")") + command + "\"}"),
                                 ports::WriteKind::WithoutResponse));
    EXPECT_FALSE(device.status().drag);
    EXPECT_TRUE(device.status().scroll);
    EXPECT_EQ(seen().size(), 3u);
    // The device looks at the content as well: a payload that isn't a command fails even for a
    // write without response.
    EXPECT_FALSE(device.write(std::string(uuid::command), bytes("nonsense"), ports::WriteKind::WithoutResponse));
}

TEST_F(SimulatedKestrovTest, SettingsAreDescribedAndChangedByNotification) {
    listen(uuid::settings);
    ASSERT_TRUE(device.enableNotifications(std::string(uuid::settings)));
    std::vector<ble::SettingInfo> read;
    // Descriptors are fetched one at a time: writing an index selects the setting, and the next
    // read of the same characteristic returns it. Each answer repeats its index and the total,
    // which is how a client knows when to stop.
    for (std::uint32_t i = 0; i < 12; ++i) {
        ASSERT_TRUE(device.write(std::string(uuid::descriptor), bytes(ble::descriptorRequestMessage(i)),
                                 ports::WriteKind::WithResponse));
        auto info = json::read<ble::SettingInfo>(text(*device.read(std::string(uuid::descriptor))));
        ASSERT_TRUE(info) << info.error().message;
        EXPECT_EQ(info->i, i);
        EXPECT_EQ(info->n, 12u);
        read.push_back(*info);
    }
    // The schema exercises every feature a page draws.
    std::set<std::string> kinds, groups;
    // Each flag is set once any of the settings has the feature. A schema change that drops the
    // last such setting fails here, even if the count of 12 still holds.
    bool decimalsWithUnit = false, zero = false, hm = false, shownIf = false;
    for (const auto& info : read) {
        kinds.insert(info.kind);
        groups.insert(info.group);
        decimalsWithUnit |= info.decimals > 0 && !info.unit.empty();
        zero |= !info.zero.empty();
        hm |= info.format == "hm";
        shownIf |= info.shownIf.has_value();
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"choice", "number", "toggle"}));
    EXPECT_EQ(groups.size(), 4u);
    EXPECT_TRUE(decimalsWithUnit && zero && hm && shownIf);

    // A write is applied (within range) and confirmed only by notification.
    ASSERT_TRUE(device.write(std::string(uuid::settings), bytes(ble::setSettingMessage("speed", 99)),
                             ports::WriteKind::WithResponse));
    ASSERT_EQ(seen().size(), 1u);
    // 99 is clamped to the top of the range, and the notification carries the stored value, not
    // the one asked for. It names only the setting that changed.
    EXPECT_EQ(notified[0].second, R"({"speed":10})");
    // The same value again changes nothing, so nothing is confirmed.
    ASSERT_TRUE(device.write(std::string(uuid::settings), bytes(ble::setSettingMessage("speed", 10)),
                             ports::WriteKind::WithResponse));
    EXPECT_EQ(seen().size(), 1u);
    SimFaults easy;
    // With this switch a write of the current value is confirmed too, so the same write that was
    // silent above now adds a second notification.
    easy.confirmUnchanged = true;
    device.setFaults(easy);
    ASSERT_TRUE(device.write(std::string(uuid::settings), bytes(ble::setSettingMessage("speed", 10)),
                             ports::WriteKind::WithResponse));
    EXPECT_EQ(seen().size(), 2u);
    auto values = ble::readSettingValues(text(*device.read(std::string(uuid::settings))));
    ASSERT_TRUE(values);
    EXPECT_EQ(values->at("speed"), 10);
    // A read returns every setting, one for each of the 12 descriptors, where a notification held
    // just one.
    EXPECT_EQ(values->size(), 12u);
}

// Each desktop writes a GATT status in its own words; only Windows says GattCommunicationStatus.
TEST(SimulatedKestrovWords, StatusesAreWrittenInTheWordsOfTheDesktopItRunsOn) {
    struct Case {
        SystemWords words;
        std::string refused, gone;
    };
    const Case cases[] = {
        {windowsWords(), "GattCommunicationStatus(2)", "GattCommunicationStatus(1)"},
        {linuxWords(), "GATT status(2)", "GATT status(1)"},
    };
    for (const Case& c : cases) {
        ManualClock clock;
        // The wording is given to the central, and the devices added to it report their errors
        // with it.
        SimulatedCentral central(clock, c.words.gattStatus);
        auto device = central.addDevice("sim:1", "Kestrov");
        auto command = std::string(uuid::command);
        // Refused for its kind, not its content: commands are taken only without response, so this
        // gives status 2. After the disconnect below, a read gives status 1.
        auto refused = device->write(command, bytes("{}"), ports::WriteKind::WithResponse);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().describe(), c.refused);
        device->disconnect();
        auto gone = device->read(std::string(uuid::info));
        ASSERT_FALSE(gone);
        EXPECT_EQ(gone.error().describe(), c.gone);
    }
}

TEST_F(SimulatedKestrovTest, FaultsFailTheChosenOperation) {
    SimFaults faults;
    // The failure is tied to one characteristic and one operation; the failing read leaves the
    // link up, while dropAt takes it down during the write.
    faults.failRead[std::string(uuid::info)] = ports::GattFailure::withStatus(3);
    faults.dropAt = {SimOp::Write, std::string(uuid::settings)};
    device.setFaults(faults);
    auto info = device.read(std::string(uuid::info));
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().describe(), "GattCommunicationStatus(3)");

    // Atomic because the handler may run on the device's thread while the test reads it.
    std::atomic<bool> dropped = false;
    device.addConnectionHandler([&](bool connected) { dropped = !connected; });
    EXPECT_FALSE(device.write(std::string(uuid::settings), bytes(ble::setSettingMessage("speed", 1)),
                              ports::WriteKind::WithResponse));
    // The write has already failed at this point, but the connection handlers may still be waiting
    // to run.
    device.flush();
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(device.connected());
    EXPECT_FALSE(device.read(std::string(uuid::status))) << "nothing answers while the link is down";
}

// Each characteristic takes only its write kinds; the stack refuses the
// others with the status a device's "write not permitted" becomes.
TEST_F(SimulatedKestrovTest, WritesOfTheWrongKindAreRefused) {
    using ports::WriteKind;
    struct Case {
        std::string_view id;
        std::string value;
        WriteKind kind;
        bool taken;
    };
    const Case cases[] = {
        {uuid::command, R"({"cmd":"click"})", WriteKind::WithoutResponse, true},
        {uuid::command, R"({"cmd":"click"})", WriteKind::WithResponse, false},
        {uuid::settings, ble::setSettingMessage("speed", 3), WriteKind::WithResponse, true},
        {uuid::settings, ble::setSettingMessage("speed", 4), WriteKind::WithoutResponse, false},
        {uuid::descriptor, ble::descriptorRequestMessage(1), WriteKind::WithResponse, true},
        {uuid::descriptor, ble::descriptorRequestMessage(1), WriteKind::WithoutResponse, false},
        {uuid::info, "{}", WriteKind::WithResponse, false},
        {uuid::status, "{}", WriteKind::WithoutResponse, false},
    };
    for (const Case& c : cases) {
        auto written = device.write(std::string(c.id), bytes(c.value), c.kind);
        EXPECT_EQ(bool(written), c.taken) << c.id << " " << c.value;
        // The error may be read only when the write was refused, as a successful result holds
        // none.
        if (!c.taken) {
            EXPECT_EQ(written.error().describe(), "GattCommunicationStatus(2)");
        }
    }
    // Of the two settings writes in the table only the one with speed 3 is logged; speed 4 used
    // the wrong kind and was turned away earlier.
    EXPECT_EQ(device.writes(std::string(uuid::settings)).size(), 1u) << "a refused write never reaches the device";

    SimFaults easy;
    // Lifts the check on the kind, so the command write with response that was refused in the
    // table now succeeds.
    easy.anyWriteKind = true;
    device.setFaults(easy);
    EXPECT_TRUE(device.write(std::string(uuid::command), bytes(R"({"cmd":"click"})"), WriteKind::WithResponse));
}

// A write without response carries at most MTU - 3 bytes.
TEST_F(SimulatedKestrovTest, TheMtuLimitsWritesWithoutResponse) {
    SimFaults faults;
    faults.mtu = 23;
    device.setFaults(faults);
    EXPECT_EQ(*device.mtu(), 23);
    // With an MTU of 23 the limit is 20 bytes. Two spaces bring the text to 20, which passes, and
    // three to 21, which doesn't. Spaces after the JSON don't change its meaning, so only the
    // length decides.
    const std::string twenty = R"({"cmd":"left_clk"})";  // 18 bytes
    EXPECT_TRUE(device.write(std::string(uuid::command), bytes(twenty + "  "), ports::WriteKind::WithoutResponse));
    auto tooLong = device.write(std::string(uuid::command), bytes(twenty + "   "), ports::WriteKind::WithoutResponse);
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().describe(), "GattCommunicationStatus(2)");
}

// Notifications come from the device's thread, never inside the write
// that caused them.
TEST_F(SimulatedKestrovTest, NotificationsComeFromTheDevicesOwnThread) {
    std::vector<std::thread::id> threads;
    device.addValueHandler(std::string(uuid::status), [&](const Bytes&) {
        std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
    });
    ASSERT_TRUE(device.enableNotifications(std::string(uuid::status)));
    ASSERT_TRUE(
        device.write(std::string(uuid::command), bytes(R"({"cmd":"drag"})"), ports::WriteKind::WithoutResponse));
    // Lets the first notification arrive before the mode changes, so that it surely comes from the
    // device's thread.
    device.flush();
    SimFaults easy;
    // Now the handler runs inside the write, on the calling thread. The test must not hold the
    // mutex during that write, because the handler locks it too; that is why the lock is taken
    // only afterwards.
    easy.notifyInline = true;
    device.setFaults(easy);
    ASSERT_TRUE(
        device.write(std::string(uuid::command), bytes(R"({"cmd":"drag"})"), ports::WriteKind::WithoutResponse));
    std::lock_guard lock(mutex);
    ASSERT_EQ(threads.size(), 2u);
    // The two drag commands each toggle the status, so each gives one entry: the first from
    // another thread, the second from this one.
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], std::this_thread::get_id());
}

// Queued writes stay in flight while held, complete with the status asked
// for, and fail when the link drops. The logs keep only the latest.
TEST_F(SimulatedKestrovTest, HeldWritesCompleteWhenReleasedOrWhenTheLinkDrops) {
    SimFaults faults;
    // writeQueued still succeeds under both faults: it says only that the write was accepted. Its
    // outcome comes later through the returned object.
    faults.holdWrites = true;
    faults.failWriteCompletion[std::string(uuid::command)] = ports::GattFailure::withStatus(3);
    device.setFaults(faults);
    auto first = device.writeQueued(std::string(uuid::command), bytes(R"({"cmd":"click"})"));
    auto second = device.writeQueued(std::string(uuid::command), bytes(R"({"cmd":"click"})"));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE((*first)->finished());
    EXPECT_EQ(device.writesInFlight(), 2u);
    // Completes one write, the oldest. It ends with the configured status 3, and the second stays
    // in flight.
    device.releaseWrites(1);
    EXPECT_TRUE((*first)->finished());
    EXPECT_EQ((*first)->wait().error().describe(), "GattCommunicationStatus(3)");
    EXPECT_FALSE((*second)->finished());
    device.disconnect();
    // The dropped link decides the result here: status 1, not the status 3 set for completions.
    EXPECT_EQ((*second)->wait().error().describe(), "GattCommunicationStatus(1)");
    // This is the highest number reached, so it stays at 2 although nothing is in flight any more.
    EXPECT_EQ(device.mostWritesInFlight(), 2u);

    device.reconnect();
    // An empty set of faults also ends the holding of writes.
    device.setFaults({});
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(
            device.write(std::string(uuid::command), bytes(R"({"cmd":"click"})"), ports::WriteKind::WithoutResponse));
    // A thousand writes are more than the log keeps, so its size stops at the limit instead of
    // growing with the run.
    EXPECT_EQ(device.writes(std::string(uuid::command)).size(), SimulatedKestrov::kLogLength);
}

// The demo runs on the injected clock: virtual seconds, not real ones.
TEST(SimulatedCentral, DemoEventsFollowTheClock) {
    ManualClock clock;
    // The mutex and the vector are declared before the central, so they are destroyed after it and
    // the handler's references stay valid while the demo runs.
    std::mutex mutex;
    std::vector<std::uint32_t> numbers;
    auto central = makeSimulatedCentral(clock);
    auto devices = central->pairedDevices();
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ((*devices)[0].name, "Kestrov (simulated)");
    auto device = central->device((*devices)[0].id);
    ASSERT_TRUE(device);
    EXPECT_TRUE(*(*device)->connected());

    auto services = (*device)->discoverServices();
    ASSERT_TRUE(services);
    std::shared_ptr<ports::GattService> companion;
    for (const auto& service : *services)
        if (device::sameUuid(service->uuid(), uuid::service)) companion = service;
    ASSERT_TRUE(companion);
    auto event = companion->characteristics(std::string(uuid::event));
    ASSERT_TRUE(event);
    ASSERT_EQ(event->size(), 1u);
    ASSERT_TRUE(event->front()->addValueChangedHandler([&](const Bytes& value) {
        auto decoded = json::read<device::DeviceEvent>(text(value));
        std::lock_guard lock(mutex);
        // Text that can't be decoded is recorded as 0, which makes the final comparison fail on
        // the test's own thread.
        numbers.push_back(decoded ? decoded->n : 0);
    }));
    ASSERT_TRUE(event->front()->enableNotifications());
    // The demo device takes firmware updates.
    EXPECT_EQ(companion->characteristics(std::string(uuid::update))->size(), 1u);

    // A short real wait, in which a demo running on real time could show itself; the manual clock
    // stands still meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(numbers.empty()) << "no virtual time has passed";
    }
    // Twelve virtual seconds are enough for three events, but they arrive on another thread, so
    // the loop below waits for them.
    clock.advance(std::chrono::seconds(12));
    // The deadline uses real time, since the manual clock won't move again. It only ends a failing
    // run; a good one leaves as soon as three numbers are there.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            // Held just for the check and released before the sleep, or the handler could hardly
            // get in to add its number.
            std::lock_guard lock(mutex);
            if (numbers.size() >= 3 || std::chrono::steady_clock::now() > until) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace kc::sim
