/*
 * Runs WindowsCentral, and the devices, services and characteristics it hands out, against
 * scripted answers. The fixture offers one paired device, "dev:1", whose service has handle 12 and
 * a status characteristic. A test usually opens these from the top down, changes an answer on the
 * fake, acts through the ports interface and compares the result or the exact failure text. For
 * time limits the blocking call runs on a second thread while the test moves the manual clock.
 * Most events fire on the test's own thread, so their effect can be checked straight away.
 */
#include "platform/windows/ble/windows_central.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/companion_service.h"
#include "platform/windows/ble/fake_le.h"
#include "platform/windows/ble/gatt_failure_of.h"
#include "ports/queued_writes.h"

namespace kc::testing::winble {
namespace {

namespace uuid = device::uuid;
using Kind = ports::GattFailure::Kind;

const std::string kStatusUuid(uuid::status);
// The UUID in upper case, the way failure texts show it; the expected texts below are built from
// this.
const std::string kStatusShown = "CBC70002-2074-492E-94C3-22D668293A85";

// Members are constructed in the order declared, and each initializer uses earlier ones:
// fakeService comes from fake, fakeStatus from fakeService, and central takes system and clock.
// Moving one up would use an object that doesn't exist yet.
class WindowsCentralTest : public ::testing::Test {
protected:
    ManualClock clock;
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    std::shared_ptr<FakeDevice> fake = std::make_shared<FakeDevice>();
    std::shared_ptr<FakeService> fakeService = fake->addService(std::string(uuid::service), 12);
    std::shared_ptr<FakeCharacteristic> fakeStatus = fakeService->add(kStatusUuid);
    WindowsCentral central{system, clock};

    void SetUp() override {
        system->listAnswer = std::vector<LeEntry>{{"Kestrov", "dev:1"}};
        system->devices["dev:1"] = fake;
    }

    std::shared_ptr<ports::GattDevice> device() {
        auto opened = central.device("dev:1");
        // The streamed text is evaluated only when the check fails, so error() is not asked of a
        // success.
        EXPECT_TRUE(opened) << opened.error().describe();
        return opened ? *opened : nullptr;
    }
    std::shared_ptr<ports::GattService> companion(const std::shared_ptr<ports::GattDevice>& on) {
        auto services = on->discoverServices();
        EXPECT_TRUE(services);
        for (auto& service : *services)
            if (device::sameUuid(service->uuid(), uuid::service)) return service;
        // This records the failure but doesn't leave the function, hence the null return that
        // callers can assert on.
        ADD_FAILURE() << "no Companion service";
        return nullptr;
    }
    std::shared_ptr<ports::GattCharacteristic> status(const std::shared_ptr<ports::GattService>& service) {
        auto found = device::getCharacteristic(*service, uuid::status);
        EXPECT_TRUE(found) << found.error().message;
        return found ? *found : nullptr;
    }
};

// A communication status keeps its number and has kind Status. Other errors show their message
// followed by the code as eight hex digits, and are System unless the code says that the class or
// function doesn't exist, which makes them Unsupported.
TEST(WindowsFailureWords, WindowsAnswersBecomeTheLinksTexts) {
    struct Case {
        PlatformError error;
        Kind kind;
        std::string text;
    };
    // The message is tidied first: a line break at the end is dropped, and inside the text each of
    // its two characters becomes a space, so "Two\r\nlines" has two spaces. A blank message
    // becomes "Unknown error.", but 0x80040154 with no message still gets its usual words.
    const Case cases[] = {
        {PlatformError::withStatus(1), Kind::Status, "GattCommunicationStatus(1)"},
        {PlatformError::withStatus(2), Kind::Status, "GattCommunicationStatus(2)"},
        {PlatformError::withStatus(3), Kind::Status, "GattCommunicationStatus(3)"},
        {PlatformError::failure(0x80070005, "Access is denied.\r\n"), Kind::System, "Access is denied. (0x80070005)"},
        {PlatformError::failure(0x80000013, "The object has been closed."), Kind::System,
         "The object has been closed. (0x80000013)"},
        {PlatformError::failure(0x8007048F, "The device is not connected.\r\n"), Kind::System,
         "The device is not connected. (0x8007048F)"},
        {PlatformError::notFound(), Kind::System, "Element not found. (0x80070490)"},
        {PlatformError::failure(0x8000FFFF, " \r\n"), Kind::System, "Unknown error. (0x8000FFFF)"},
        {PlatformError::failure(0x80004005, "Two\r\nlines"), Kind::System, "Two  lines (0x80004005)"},
        {PlatformError::failure(0x80040154, "Class not registered\r\n"), Kind::Unsupported,
         "Class not registered (0x80040154)"},
        {PlatformError::failure(0x80004001, "Not implemented"), Kind::Unsupported, "Not implemented (0x80004001)"},
        {PlatformError::failure(0x80040154, ""), Kind::Unsupported, "Class not registered (0x80040154)"},
    };
    for (const Case& c : cases) {
        ports::GattFailure failure = gattFailureOf(c.error);
        EXPECT_EQ(failure.kind, c.kind) << c.text;
        EXPECT_EQ(failure.describe(), c.text);
    }
}

// Each case breaks one answer, performs one operation through the device helpers and compares the
// message that comes out.
TEST_F(WindowsCentralTest, FailuresOfEachOperationReadAsTheLinkWritesThem) {
    struct Case {
        std::string name;
        std::function<void(FakeService&, FakeCharacteristic&)> fault;
        std::function<std::string(ports::GattService&)> act;
        std::string text;
    };
    // These helpers return a fixed word on success, so an operation that wrongly succeeds shows up
    // as a text mismatch such as "read".
    auto readStatus = [](ports::GattService& service) {
        auto found = device::getCharacteristic(service, uuid::status);
        // The cases that script characteristicsAnswer end here, before any read is tried.
        if (!found) return found.error().message;
        auto read = device::read(**found);
        return read ? std::string("read") : read.error().message;
    };
    auto subscribe = [](ports::GattService& service) {
        auto found = device::getCharacteristic(service, uuid::status);
        if (!found) return found.error().message;
        auto enabled = device::enableNotifications(**found);
        return enabled ? std::string("subscribed") : enabled.error().message;
    };
    auto writeStatus = [](ports::GattService& service) {
        auto found = device::getCharacteristic(service, uuid::status);
        if (!found) return found.error().message;
        auto written = device::write(**found, "{}", ports::WriteKind::WithResponse);
        return written ? std::string("written") : written.error().message;
    };
    // For finding, reading and subscribing, a status failure is prefixed with the operation and
    // the UUID, while a system failure stands alone. A write has no prefix in either case: status
    // 2 reads just "GattCommunicationStatus(2)".
    const Case cases[] = {
        {"read refused", [](FakeService&, FakeCharacteristic& c) { c.readAnswer = PlatformError::withStatus(3); },
         readStatus, "read " + kStatusShown + ": GattCommunicationStatus(3)"},
        {"read of a closed object",
         [](FakeService&, FakeCharacteristic& c) {
             c.readAnswer = PlatformError::failure(0x80000013, "The object has been closed.");
         },
         readStatus, "The object has been closed. (0x80000013)"},
        {"characteristic unreachable",
         [](FakeService& s, FakeCharacteristic&) { s.characteristicsAnswer = PlatformError::withStatus(1); },
         readStatus, "characteristic " + kStatusShown + ": GattCommunicationStatus(1)"},
        {"characteristic missing",
         [](FakeService& s, FakeCharacteristic&) {
             // An empty list is a successful answer, so it must read as "is missing" and not as a
             // communication failure.
             s.characteristicsAnswer = std::vector<std::shared_ptr<LeCharacteristic>>{};
         },
         readStatus, "characteristic " + kStatusShown + " is missing"},
        {"descriptors unreachable",
         [](FakeService&, FakeCharacteristic& c) { c.descriptorsAnswer = PlatformError::withStatus(1); }, subscribe,
         "subscribe " + kStatusShown + ": GattCommunicationStatus(1)"},
        {"notify configuration denied",
         [](FakeService&, FakeCharacteristic& c) { c.notifyAnswer = PlatformError::withStatus(3); }, subscribe,
         "subscribe " + kStatusShown + ": GattCommunicationStatus(3)"},
        {"notify configuration fails",
         [](FakeService&, FakeCharacteristic& c) {
             c.notifyAnswer = PlatformError::failure(0x80070005, "Access is denied.");
         },
         subscribe, "Access is denied. (0x80070005)"},
        {"write not permitted",
         [](FakeService&, FakeCharacteristic& c) { c.writeAnswer = PlatformError::withStatus(2); }, writeStatus,
         "GattCommunicationStatus(2)"},
        {"write to a device that went away",
         [](FakeService&, FakeCharacteristic& c) {
             c.writeAnswer = PlatformError::failure(0x8007048F, "The device is not connected.");
         },
         writeStatus, "The device is not connected. (0x8007048F)"},
    };
    for (const Case& c : cases) {
        // Every case gets its own service and characteristic, so one case's fault can't leak into
        // the next.
        auto freshService = std::make_shared<FakeService>(std::string(uuid::service), 12);
        auto characteristic = freshService->add(kStatusUuid);
        fake->listed = {freshService};
        // The fault is in place before the device is opened, so it holds from the first call on.
        c.fault(*freshService, *characteristic);
        auto service = companion(device());
        ASSERT_TRUE(service);
        EXPECT_EQ(c.act(*service), c.text) << c.name;
    }
}

TEST_F(WindowsCentralTest, NotificationsAreTurnedOnAfterAnUncachedLookAtTheDescriptors) {
    auto characteristic = status(companion(device()));
    ASSERT_TRUE(characteristic->enableNotifications());
    // The order matters here: the descriptors are fetched first, then the configuration is
    // written.
    EXPECT_EQ(fakeStatus->calls, (std::vector<std::string>{"descriptors", "notify"}));

    // Cleared so that the next comparison sees only the second attempt.
    fakeStatus->calls.clear();
    fakeStatus->descriptorsAnswer = PlatformError::withStatus(1);
    EXPECT_FALSE(characteristic->enableNotifications());
    // A failed fetch must stop the sequence; "notify" in this list would mean the configuration
    // was written regardless.
    EXPECT_EQ(fakeStatus->calls, (std::vector<std::string>{"descriptors"}));
}

TEST_F(WindowsCentralTest, ReadsAndBothWriteKindsCarryTheBytes) {
    auto characteristic = status(companion(device()));
    fakeStatus->readAnswer = Bytes{'{', '}'};
    auto read = characteristic->read();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (Bytes{'{', '}'}));

    ASSERT_TRUE(characteristic->write(Bytes{1, 2}, ports::WriteKind::WithResponse));
    ASSERT_TRUE(characteristic->write(Bytes{3}, ports::WriteKind::WithoutResponse));
    // Both values arrive unchanged and in order, while the calls below show which kind each write
    // had.
    EXPECT_EQ(fakeStatus->written, (std::vector<Bytes>{{1, 2}, {3}}));
    EXPECT_EQ(fakeStatus->calls, (std::vector<std::string>{"read", "write with response", "write without response"}));
    // Discovery listed the services once; the read and the writes after it must not list them
    // again.
    EXPECT_EQ(fake->uncachedListings, 1);
}

TEST_F(WindowsCentralTest, AnOperationWindowsNeverFinishesEndsAtTheLimitAndIsCancelled) {
    auto characteristic = status(companion(device()));
    // Nothing answers this operation before the limit, so only the clock can end the read.
    fakeStatus->heldRead = std::make_shared<FakePending<Bytes>>();
    std::optional<ports::GattResult<Bytes>> read;
    // read() blocks until an answer or the limit, so it needs a thread of its own while this one
    // moves the clock.
    std::thread reader([&] { read.emplace(characteristic->read()); });
    std::optional<TimePoint> deadline = clock.sleeperDeadline();
    ASSERT_TRUE(deadline);
    EXPECT_EQ(*deadline - clock.now(), std::chrono::seconds(30));
    // Reaching the deadline exactly is enough; the clock needn't pass it.
    clock.set(*deadline);
    // Joining comes before any look at the result, because the optional is written by the other
    // thread without a lock.
    reader.join();
    // The outer optional says that the call returned, the inner result that it failed.
    ASSERT_TRUE(read && !*read);
    EXPECT_EQ(read->error().describe(), "This operation returned because the timeout period expired. (0x800705B4)");
    EXPECT_TRUE(fakeStatus->heldRead->cancelled());
    // The fake keeps a stored callback after cancel(), so this answer may still call it, after
    // read() has returned. The callback can't rely on anything that lived only during that call.
    fakeStatus->heldRead->answer(Bytes{1});  // too late: nobody is left to hear it
}

// The clock never moves in this test, so what ends each read is the answer: bytes, a status or a
// system error, each passed on as it is.
TEST_F(WindowsCentralTest, WhatWindowsAnswersWithinTheLimitIsTakenEvenWhenTheDeviceWentAwayMeanwhile) {
    struct Case {
        Answer<Bytes> late;
        std::string text;  // empty: the bytes arrive
    };
    const Case cases[] = {
        {Bytes{7}, ""},
        {PlatformError::withStatus(1), "GattCommunicationStatus(1)"},
        {PlatformError::failure(0x8007048F, "The device is not connected.\r\n"),
         "The device is not connected. (0x8007048F)"},
    };
    auto characteristic = status(companion(device()));
    for (const Case& c : cases) {
        // A fresh operation for every case, since the previous one has been used up.
        fakeStatus->heldRead = std::make_shared<FakePending<Bytes>>();
        std::optional<ports::GattResult<Bytes>> read;
        std::thread reader([&] { read.emplace(characteristic->read()); });
        // Once the reader sleeps on the clock it is really waiting, so the answer comes during the
        // wait and not before it.
        ASSERT_TRUE(clock.sleeperDeadline());
        fakeStatus->heldRead->answer(c.late);
        reader.join();
        ASSERT_TRUE(read);
        // An operation that finished in time must not be cancelled, not even when it finished with
        // a failure.
        EXPECT_FALSE(fakeStatus->heldRead->cancelled());
        if (c.text.empty()) {
            ASSERT_TRUE(*read);
            EXPECT_EQ(**read, Bytes{7});
        } else {
            ASSERT_FALSE(*read);
            EXPECT_EQ(read->error().describe(), c.text);
        }
    }
}

TEST_F(WindowsCentralTest, DataPacketsStayInFlightUntilWindowsFinishesThem) {
    struct Case {
        std::optional<Answer<Ok>> answer;  // none: Windows never finishes it
        std::string text;                  // empty: the write succeeds
    };
    const Case cases[] = {
        {Answer<Ok>(Ok{}), ""},
        {Answer<Ok>(PlatformError::withStatus(1)), "GattCommunicationStatus(1)"},
        {std::nullopt, "This operation returned because the timeout period expired. (0x800705B4)"},
    };
    auto characteristic = status(companion(device()));
    // Queued writing is a separate interface, so it is asked for at run time. The raw pointer is
    // valid only while characteristic keeps the object alive.
    auto* queued = dynamic_cast<ports::QueuedWriter*>(characteristic.get());
    ASSERT_NE(queued, nullptr);
    for (const Case& c : cases) {
        fakeStatus->heldWrite = std::make_shared<FakePending<Ok>>();
        auto pending = queued->writeQueued(Bytes{0, 1, 2});
        ASSERT_TRUE(pending);
        // writeQueued() has returned although the write is still open; a blocking write would have
        // hung here.
        EXPECT_FALSE((*pending)->finished());
        EXPECT_EQ(fakeStatus->calls.back(), "write without response");
        std::optional<ports::GattStatus> ended;
        if (c.answer) {
            fakeStatus->heldWrite->answer(*c.answer);
            // The fake calls back inside answer(), on this thread, so the write counts as finished
            // without any waiting.
            EXPECT_TRUE((*pending)->finished());
            ended.emplace((*pending)->wait());
        } else {
            // With no answer, wait() blocks until the limit, so it runs on its own thread while
            // this one moves the clock to the deadline.
            std::thread waiter([&] { ended.emplace((*pending)->wait()); });
            std::optional<TimePoint> deadline = clock.sleeperDeadline();
            ASSERT_TRUE(deadline);
            clock.set(*deadline);
            waiter.join();
            EXPECT_TRUE(fakeStatus->heldWrite->cancelled());
        }
        ASSERT_TRUE(ended);
        // Success becomes an empty text, so one comparison covers all three cases.
        EXPECT_EQ(ended->ok() ? std::string() : ended->error().describe(), c.text);
    }
}

TEST_F(WindowsCentralTest, NotificationsReachTheHandlerOneAtATimeAndNeverAfterItsRemoval) {
    auto characteristic = status(companion(device()));
    // Atomics, because the handler is called from two threads and the test must not depend on the
    // serialization it is checking.
    std::atomic<int> inside{0}, calls{0};
    std::atomic<bool> overlapped{false};
    auto token = characteristic->addValueChangedHandler([&](const Bytes& bytes) {
        // The count goes up on entry and down on exit, so a value of 2 means that a second call
        // came in while the first was still running.
        if (++inside > 1) overlapped = true;
        EXPECT_EQ(bytes, Bytes{42});
        ++calls;
        --inside;
    });
    ASSERT_TRUE(token);
    auto notifyMany = [&] {
        for (int i = 0; i < 500; ++i) fakeStatus->valueChanged.fire(Bytes{42});
    };
    std::thread a(notifyMany), b(notifyMany);
    a.join();
    b.join();
    // Two threads fire 500 times each, so 1000 calls means that serializing the deliveries dropped
    // none.
    EXPECT_EQ(calls, 1000);
    EXPECT_FALSE(overlapped);

    // Taken before the removal, these copies play a delivery that had already started. Calling
    // them afterwards must leave the count at 1000.
    auto stillOnTheWay = fakeStatus->valueChanged.handlers();
    characteristic->removeValueChangedHandler(*token);
    EXPECT_EQ(fakeStatus->valueChanged.count(), 0U);
    for (auto& handler : stillOnTheWay) handler(Bytes{42});
    EXPECT_EQ(calls, 1000);
}

TEST_F(WindowsCentralTest, ARefusedRegistrationIsTheSystemsFailure) {
    auto characteristic = status(companion(device()));
    fakeStatus->refuseHandlers = PlatformError::failure(0x80070005, "Access is denied.");
    auto token = characteristic->addValueChangedHandler([](const Bytes&) {});
    // The refusal must come back as a failure, not as a token that looks valid.
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().describe(), "Access is denied. (0x80070005)");
}

TEST_F(WindowsCentralTest, TheConnectionHandlerHearsWhatWindowsReports) {
    auto opened = device();
    std::vector<bool> heard;
    auto token = opened->addConnectionHandler([&](bool connected) { heard.push_back(connected); });
    ASSERT_TRUE(token);
    fake->connectionChanged.fire(false);
    fake->connectionChanged.fire(true);
    opened->removeConnectionHandler(*token);
    fake->connectionChanged.fire(false);
    // The events arrive in order, and the third, fired after the removal, is missing. A plain
    // vector will do because fire() calls the handler on this thread.
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
    EXPECT_EQ(fake->connectionChanged.count(), 0U);
}

TEST_F(WindowsCentralTest, TheServiceIsGoneWhenWindowsNoLongerListsItAsItWas) {
    struct Case {
        std::string name;
        std::function<void(FakeDevice&)> change;
        bool gone;
    };
    // What counts is whether a service with the same identity is still listed. An extra service
    // with handle 40 changes nothing, but the same UUID moving from handle 12 to 30 means it is
    // gone, and so does a listing that fails.
    const Case cases[] = {
        {"another service came", [](FakeDevice& d) { d.addService("0000180f-0000-1000-8000-00805f9b34fb", 40); },
         false},
        {"the Companion service went away", [](FakeDevice& d) { d.listed.clear(); }, true},
        {"a restarted server gave it new attributes",
         [](FakeDevice& d) { d.listed = {std::make_shared<FakeService>(std::string(uuid::service), 30)}; }, true},
        {"Windows can't list the services", [](FakeDevice& d) { d.servicesFailure = PlatformError::withStatus(1); },
         true},
    };
    for (const Case& c : cases) {
        // The case before may have changed the list or set a failure, so both go back to the
        // starting point, with handle 12.
        fake->listed = {fakeService};
        fake->servicesFailure.reset();
        auto service = companion(device());
        int told = 0;
        auto token = service->addRemovedHandler([&] { ++told; });
        ASSERT_TRUE(token);
        // A change event alone proves nothing: the service is still listed as it was, so the
        // handler must stay silent.
        fake->servicesChanged.fire();
        EXPECT_EQ(told, 0) << c.name;
        c.change(*fake);
        fake->servicesChanged.fire();
        // Fired twice on purpose: the handler must be told once, not for every later event.
        fake->servicesChanged.fire();
        EXPECT_EQ(told, c.gone ? 1 : 0) << c.name;
        service->removeRemovedHandler(*token);
        EXPECT_EQ(fake->servicesChanged.count(), 0U) << c.name;
    }
}

TEST_F(WindowsCentralTest, ADeviceThatIsGoneOrCantBeHadIsAFailureNeverANullDevice) {
    // The fake answers an unknown Id with a successful null device, which the central must turn
    // into a failure, or callers would dereference null.
    auto unknown = central.device("dev:gone");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().describe(), "Element not found. (0x80070490)");

    // The Id is still in the map, so only the scripted failure can cause the refusal.
    system->deviceFailure = PlatformError::failure(0x80070005, "Access is denied.");
    auto refused = central.device("dev:1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().describe(), "Access is denied. (0x80070005)");
}

TEST_F(WindowsCentralTest, AClosedDeviceAnswersWithFailuresAndTheMtuIsTheSessionsMaxPdu) {
    auto opened = device();
    // Different from the fake's default of 247, so the value below must have come from this
    // answer.
    fake->pduAnswer = std::uint16_t{185};
    auto mtu = opened->mtu();
    ASSERT_TRUE(mtu);
    EXPECT_EQ(*mtu, 185);

    opened->close();
    EXPECT_TRUE(fake->closed);
    // Closing the fake only sets its flag, so the answers of a closed object are scripted here.
    // The calls must pass them on as failures.
    fake->connectedAnswer = PlatformError::failure(0x80000013, "The object has been closed.");
    fake->pduAnswer = PlatformError::failure(0x80000013, "The object has been closed.");
    auto connected = opened->connected();
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().describe(), "The object has been closed. (0x80000013)");
    EXPECT_FALSE(opened->mtu());
}

TEST_F(WindowsCentralTest, PairedDevicesComeInWindowsOrderOrAsTheSystemsFailure) {
    // The unrelated device comes first, so sorting by name or filtering would show in the checks
    // below.
    system->listAnswer = std::vector<LeEntry>{{"Mouse", "dev:0"}, {"Kestrov", "dev:1"}};
    auto listed = central.pairedDevices();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2U);
    EXPECT_EQ((*listed)[0].id, "dev:0");
    EXPECT_EQ((*listed)[1].name, "Kestrov");

    system->listAnswer = PlatformError::failure(0x80040154, "Class not registered");
    auto missing = central.pairedDevices();
    ASSERT_FALSE(missing);
    // The kind is compared as well as the text, because a missing class means that Bluetooth can't
    // be used here at all, not that one call failed.
    EXPECT_EQ(missing.error().kind, Kind::Unsupported);
    EXPECT_EQ(missing.error().describe(), "Class not registered (0x80040154)");
}

TEST_F(WindowsCentralTest, BluetoothSwitchedOffIsSaidBeforeAnyDeviceIsListed) {
    struct Case {
        std::string name;
        Answer<RadioState> radio;
        std::optional<Kind> failure;  // none: the paired devices are listed
    };
    // Only a radio that is known to be off stops the listing. An absent radio or a failed query
    // falls through to the paired devices, of which SetUp provides one.
    const Case cases[] = {
        {"on", RadioState::On, std::nullopt},
        {"off", RadioState::Off, Kind::BluetoothOff},
        {"not listed", RadioState::Absent, std::nullopt},
        // Windows can't say: the device search answers as it always did.
        {"unknown", PlatformError::failure(0x80070005, "Access is denied."), std::nullopt},
    };
    for (const Case& c : cases) {
        system->radioAnswer = c.radio;
        auto listed = central.pairedDevices();
        if (!c.failure) {
            ASSERT_TRUE(listed) << c.name << ": " << listed.error().describe();
            EXPECT_EQ(listed->size(), 1U) << c.name;
            continue;
        }
        ASSERT_FALSE(listed) << c.name;
        EXPECT_EQ(listed.error().kind, *c.failure) << c.name;
        EXPECT_EQ(listed.error().describe(), "Bluetooth is turned off") << c.name;
    }
}

TEST_F(WindowsCentralTest, ARadioSwitchReachesTheAvailabilityHandlerUntilItIsRemoved) {
    std::atomic<int> heard{0};
    ports::HandlerToken token = central.addAvailabilityHandler([&] { ++heard; });
    // A token of 0 means that nothing was registered, so a successful registration must give
    // another value.
    EXPECT_NE(token, 0U);
    system->radioChanged.fire();
    EXPECT_EQ(heard.load(), 1);
    // A delivery already on its way when the handler goes must not arrive.
    auto inFlight = system->radioChanged.handlers();
    central.removeAvailabilityHandler(token);
    EXPECT_EQ(system->radioChanged.count(), 0U);
    // These copies were taken while the handler was registered; calling them now must not raise
    // the count above 1.
    for (auto& handler : inFlight) handler();
    system->radioChanged.fire();
    EXPECT_EQ(heard.load(), 1);

    system->refuseRadioHandlers = PlatformError::failure(0x80004005, "Unspecified error");
    // A refused registration is reported through the token 0, since this call has no failure to
    // return.
    EXPECT_EQ(central.addAvailabilityHandler([&] { ++heard; }), 0U);
    // Removing 0 must be harmless, so a caller can pass on whatever token it got without checking
    // it.
    central.removeAvailabilityHandler(0);
}

}  // namespace
}  // namespace kc::testing::winble
