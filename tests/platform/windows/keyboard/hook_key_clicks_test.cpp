// Key clicks on the Windows keyboard hook, end to end: keys typed on the
// keyboard (xdotool on the X server wine draws on) become chords on the
// simulated Kestrov or reach Windows, seen by hooks put in before and after
// ours; keys other programs inject are never touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ble/link_fixture.h"
#include "keyclicks/key_clicks.h"
#include "platform/windows/keyboard/hook_keyboard_source.h"
#include "platform/windows/keyboard/observer_hook.h"
#include "platform/windows/keyboard/send_input_keyboard.h"
#include "platform/windows/keyboard/typist.h"

namespace kc::testing {
namespace {

using platform::windows_desktop::HookKeyboardSource;
using platform::windows_desktop::SendInputKeyboard;
using platform::windows_desktop::TypedKeys;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr bool kDown = true, kUp = false;
constexpr Origin kTyped = Origin::Typed, kOurs = Origin::Ours, kInjected = Origin::Injected;

const std::vector<Key> kEveryKey = {kKeyA, kKeyS, kKeyD, kKeyF, kKeyG, kKeyH,      kKeyE,      kKeyL,
                                    kKeyO, kKeyQ, kKeyU, kKeyI, kKeyT, kLeftShift, kLeftArrow, kKeyZ};

class HookKeyClicksTest : public LinkTest {
protected:
    Typist typist;
    ObserverHook observer;  // before ours, so it sees what ours lets through
    TypedKeys typed;
    HookKeyboardSource source{clock, typed};
    SendInputKeyboard keyboard{typed};
    std::unique_ptr<keyclicks::KeyClicks> keyClicks;

    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateClosed = false;
    bool sinkWaiting = false;

    void SetUp() override {
        ASSERT_TRUE(typist.ready());
        ASSERT_TRUE(observer.installed());
        keyClicks =
            std::make_unique<keyclicks::KeyClicks>(keyclicks::KeyClicksPorts{source, keyboard, clock, {}}, feedback);
        keyClicks->clickActions().setKeyClickSink([this](std::string_view command) {
            passGate();
            return kestrov.keyClicks().send(std::string(command));
        });
        kestrov.addStateListener(keyClicks->clickActions());
        keyClicks->applyKeyClicks(50, true);
    }
    void TearDown() override {
        openGate();
        LinkTest::TearDown();
        keyClicks.reset();
        // A test that failed half-way must not leave the next one a key down.
        std::vector<Stroke> up;
        up.reserve(kEveryKey.size());
        for (const Key& key : kEveryKey) up.push_back({key, kUp});
        (void)typist.type(up);
        for (const Key& key : kEveryKey)
            if (GetAsyncKeyState(key.virtualKey) < 0) inject(key, false);
    }

    // The Key clicks thread stops inside the chord's command until the gate opens.
    void passGate() {
        std::unique_lock lock(gateMutex);
        sinkWaiting = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [&] { return !gateClosed; });
        sinkWaiting = false;
    }
    void closeGate() {
        std::lock_guard lock(gateMutex);
        gateClosed = true;
    }
    void openGate() {
        std::lock_guard lock(gateMutex);
        gateClosed = false;
        gateChanged.notify_all();
    }
    bool waitForSinkWaiting() {
        std::unique_lock lock(gateMutex);
        return gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return sinkWaiting; });
    }

    void connectAndHook() {
        startConnected();
        ASSERT_TRUE(eventually([&] { return hooksInstalled() == 1; }));
    }
    std::size_t hooksInstalled() { return linesWith("key clicks: keyboard hook installed").size(); }
    std::vector<std::string> commandsReceived() { return device->writes(std::string(device::uuid::command)); }

    void type(const std::vector<Stroke>& strokes) { ASSERT_TRUE(typist.type(strokes)); }
    static void injectAll(const std::vector<Stroke>& strokes) {
        for (const Stroke& stroke : strokes) ASSERT_TRUE(inject(stroke.key, stroke.down));
    }
    // Everything typed before is decided once a tap of Z (no chord key) has
    // come through: nothing overtakes a key on its way.
    std::vector<SeenKey> seenBeforeSentinel(ObserverHook& hook) {
        type({{kKeyZ, kDown}, {kKeyZ, kUp}});
        std::vector<SeenKey> seen = hook.waitForKey(kKeyZ.seen(kUp, kTyped));
        EXPECT_GE(seen.size(), 2u);
        if (seen.size() < 2) return seen;
        EXPECT_EQ(seen[seen.size() - 2], kKeyZ.seen(kDown, kTyped));
        seen.resize(seen.size() - 2);
        return seen;
    }
    std::vector<SeenKey> seenBeforeSentinel() { return seenBeforeSentinel(observer); }
    static std::vector<SeenKey> asSeen(const std::vector<Stroke>& strokes, Origin origin) {
        std::vector<SeenKey> seen;
        seen.reserve(strokes.size());
        for (const Stroke& stroke : strokes) seen.push_back(stroke.key.seen(stroke.down, origin));
        return seen;
    }
    void expectHeldBackKeyGivenBackPressed(const std::function<void()>& stop);
    void setDeviceState(const std::string& state) {
        device::Status status = device->status();
        status.state = state;
        device->setStatus(status);
    }
};

const std::vector<Stroke> kChordAS = {{kKeyA, kDown}, {kKeyS, kDown}, {kKeyS, kUp}, {kKeyA, kUp}};

TEST_F(HookKeyClicksTest, TypedChordBecomesOneDeviceCommandAndNoKeys) {
    connectAndHook();
    type(kChordAS);
    EXPECT_THAT(seenBeforeSentinel(), IsEmpty());
    ASSERT_TRUE(eventually([&] { return !commandsReceived().empty(); }));
    EXPECT_THAT(commandsReceived(), ElementsAre(R"({"cmd":"click"})"));
    EXPECT_THAT(feedback.labels(), ::testing::Contains(ShownLabel{feedback::FeedbackKind::KeyClick, "Left click"}));
}

TEST_F(HookKeyClicksTest, ChordsInARowBecomeCommandsInTheirOrder) {
    connectAndHook();
    type({{kKeyD, kDown}, {kKeyF, kDown}, {kKeyF, kUp}, {kKeyD, kUp}});
    type({{kKeyA, kDown}, {kKeyF, kDown}, {kKeyA, kUp}, {kKeyF, kUp}});
    EXPECT_THAT(seenBeforeSentinel(), IsEmpty());
    ASSERT_TRUE(eventually([&] { return commandsReceived().size() == 2; }));
    EXPECT_THAT(commandsReceived(), ElementsAre(R"({"cmd":"right"})", R"({"cmd":"double"})"));
}

// Another tool's hook, put in after ours, and the programs behind ours see
// each typed key once, and as typed: nothing is given back a second time.
TEST_F(HookKeyClicksTest, TypedKeysThatMakeNoChordPassOnceAndUntouched) {
    connectAndHook();
    ObserverHook newer;
    ASSERT_TRUE(newer.installed());
    const std::vector<Stroke> quiet = {{kKeyQ, kDown}, {kKeyQ, kUp},   {kKeyU, kDown}, {kKeyU, kUp},   {kKeyI, kDown},
                                       {kKeyI, kUp},   {kKeyE, kDown}, {kKeyE, kUp},   {kKeyT, kDown}, {kKeyT, kUp}};
    type(quiet);
    EXPECT_THAT(seenBeforeSentinel(newer), ElementsAreArray(asSeen(quiet, kTyped)));
    std::vector<Stroke> quietAndSentinel = quiet;
    quietAndSentinel.insert(quietAndSentinel.end(), {{kKeyZ, kDown}, {kKeyZ, kUp}});
    EXPECT_THAT(observer.waitFor(quietAndSentinel.size()), ElementsAreArray(asSeen(quietAndSentinel, kTyped)));
    EXPECT_EQ(source.keysTaken(), 0u);
}

TEST_F(HookKeyClicksTest, HeldBackKeysComeBackInTheTypedOrderAndTheRestPassesUntouched) {
    connectAndHook();
    type({
        {kKeyH, kDown},      {kKeyH, kUp},  // no chord key
        {kKeyL, kDown},      {kKeyL, kUp},  // a home-row tap, given back on its release
        {kLeftShift, kDown}, {kKeyA, kDown},      {kKeyA, kUp},      {kLeftShift, kUp},  // Shift: no chord
        {kKeyD, kDown},      {kKeyG, kDown},      {kKeyD, kUp},      {kKeyG, kUp},       // held back, then overtaken
        {kKeyS, kDown},      {kKeyO, kDown},      {kKeyS, kUp},      {kKeyO, kUp},
        {kKeyF, kDown},      {kLeftArrow, kDown}, {kLeftArrow, kUp}, {kKeyF, kUp},  // an extended key
    });
    EXPECT_THAT(seenBeforeSentinel(), ElementsAre(kKeyH.seen(kDown, kTyped), kKeyH.seen(kUp, kTyped),         //
                                                  kKeyL.seen(kDown, kOurs), kKeyL.seen(kUp, kOurs),           //
                                                  kLeftShift.seen(kDown, kTyped), kKeyA.seen(kDown, kTyped),  //
                                                  kKeyA.seen(kUp, kTyped), kLeftShift.seen(kUp, kTyped),      //
                                                  kKeyD.seen(kDown, kOurs), kKeyG.seen(kDown, kOurs),         //
                                                  kKeyD.seen(kUp, kTyped), kKeyG.seen(kUp, kTyped),           //
                                                  kKeyS.seen(kDown, kOurs), kKeyO.seen(kDown, kOurs),         //
                                                  kKeyS.seen(kUp, kTyped), kKeyO.seen(kUp, kTyped),           //
                                                  kKeyF.seen(kDown, kOurs), kLeftArrow.seen(kDown, kOurs),    //
                                                  kLeftArrow.seen(kUp, kTyped), kKeyF.seen(kUp, kTyped)));
    EXPECT_THAT(commandsReceived(), IsEmpty());
}

// An on-screen keyboard, dictation or remote software sending A and S makes
// no click: injected input never takes part in chords.
TEST_F(HookKeyClicksTest, InjectedChordPassesUntouchedAndMakesNoClickWhileATypedOneDoes) {
    connectAndHook();
    injectAll(kChordAS);
    EXPECT_THAT(observer.waitFor(4), ElementsAreArray(asSeen(kChordAS, kInjected)));
    observer.clear();
    type(kChordAS);
    EXPECT_THAT(seenBeforeSentinel(), IsEmpty());
    ASSERT_TRUE(eventually([&] { return !commandsReceived().empty(); }));
    EXPECT_THAT(commandsReceived(), ElementsAre(R"({"cmd":"click"})"));
    EXPECT_THAT(linesWith("key click: click"), ::testing::SizeIs(1));
}

TEST_F(HookKeyClicksTest, AHeldKeyReachesWindowsWhenTheChordWindowEnds) {
    connectAndHook();
    type({{kKeyA, kDown}});
    ASSERT_TRUE(eventually([&] { return source.keysTaken() == 1; }));
    // The window starts when the loop has the key, which the test can't
    // see: time moves on in steps until the key comes out.
    ASSERT_TRUE(eventually([&] {
        clock.advance(std::chrono::milliseconds(5));
        return !observer.seen().empty();
    }));
    EXPECT_THAT(observer.seen(), ElementsAre(kKeyA.seen(kDown, kOurs)));
    // Its release now passes as typed.
    type({{kKeyA, kUp}});
    EXPECT_THAT(seenBeforeSentinel(), ElementsAre(kKeyA.seen(kDown, kOurs), kKeyA.seen(kUp, kTyped)));
    EXPECT_THAT(commandsReceived(), IsEmpty());
}

TEST_F(HookKeyClicksTest, WithoutAReadyKestrovKeysAreNotTouched) {
    type(kChordAS);
    EXPECT_THAT(seenBeforeSentinel(), ElementsAreArray(asSeen(kChordAS, kTyped)));
    EXPECT_EQ(source.keysTaken(), 0u);
    EXPECT_EQ(hooksInstalled(), 0u);
}

TEST_F(HookKeyClicksTest, KeysHeldWhenTheHookGoesInStayWithWindowsUntilReleased) {
    type({{kLeftShift, kDown}});
    ASSERT_TRUE(eventually([] { return GetAsyncKeyState(VK_LSHIFT) < 0; }));
    connectAndHook();
    std::vector<Stroke> shifted = kChordAS;
    shifted.push_back({kLeftShift, kUp});
    type(shifted);
    std::vector<SeenKey> expected = {kLeftShift.seen(kDown, kTyped)};
    for (const SeenKey& key : asSeen(shifted, kTyped)) expected.push_back(key);
    EXPECT_THAT(seenBeforeSentinel(), ElementsAreArray(expected));
    EXPECT_THAT(commandsReceived(), IsEmpty());

    type(kChordAS);
    ASSERT_TRUE(eventually([&] { return !commandsReceived().empty(); }));
    EXPECT_THAT(commandsReceived(), ElementsAre(R"({"cmd":"click"})"));
}

// The held-back key goes on as pressed and stays down until the user lets
// go of it.
void HookKeyClicksTest::expectHeldBackKeyGivenBackPressed(const std::function<void()>& stop) {
    connectAndHook();
    type({{kKeyA, kDown}});
    ASSERT_TRUE(eventually([&] { return source.keysTaken() == 1; }));
    stop();
    ASSERT_TRUE(eventually([&] { return !linesWith("key clicks: keyboard hook removed").empty(); }));
    EXPECT_THAT(observer.waitFor(1), ElementsAre(kKeyA.seen(kDown, kOurs)));
    EXPECT_TRUE(eventually([] { return GetAsyncKeyState('A') < 0; })) << "A stays down for Windows";
    type({{kKeyA, kUp}});
    EXPECT_THAT(seenBeforeSentinel(), ElementsAre(kKeyA.seen(kDown, kOurs), kKeyA.seen(kUp, kTyped)));
    EXPECT_GE(GetAsyncKeyState('A'), 0) << "A is up for Windows";
}

TEST_F(HookKeyClicksTest, TurningKeyClicksOffGivesTheHeldBackKeyBackPressed) {
    expectHeldBackKeyGivenBackPressed([&] { keyClicks->applyKeyClicks(50, false); });
}

TEST_F(HookKeyClicksTest, AKestrovThatStopsBeingReadyGetsTheHeldBackKeyBackPressed) {
    expectHeldBackKeyGivenBackPressed([&] { setDeviceState("sleeping"); });
}

TEST_F(HookKeyClicksTest, AThreadHeldUpInsideTheHookLetsGoAndTakesTheKeyboardAgain) {
    connectAndHook();
    closeGate();
    type({{kKeyA, kDown}, {kKeyS, kDown}});
    ASSERT_TRUE(waitForSinkWaiting());
    clock.advance(std::chrono::seconds(1));  // longer than Windows waits for a hook
    openGate();
    // Typed while the loop lets go and grabs again: keys on their way to the
    // old hook still arrive.
    type({{kKeyS, kUp}, {kKeyA, kUp}, {kKeyZ, kDown}, {kKeyZ, kUp}});
    const std::vector<SeenKey> seen = observer.waitUntil([](const std::vector<SeenKey>& keys) {
        return std::count_if(keys.begin(), keys.end(), [](const SeenKey& key) { return key.scan == kKeyZ.scan; }) == 2;
    });
    std::vector<bool> zDown;
    for (const SeenKey& key : seen)
        if (key.scan == kKeyZ.scan) zDown.push_back(key.down);
    EXPECT_THAT(zDown, ElementsAre(true, false));

    ASSERT_TRUE(eventually([&] { return hooksInstalled() == 2; }));
    EXPECT_THAT(linesWith("key clicks: the Key clicks thread was busy for 1000 ms; Windows may have removed the "
                          "keyboard hook"),
                ::testing::SizeIs(1));
    // The chord's releases went to Windows as typed; nothing is left down.
    type({{kKeyD, kDown}, {kKeyF, kDown}, {kKeyF, kUp}, {kKeyD, kUp}});
    ASSERT_TRUE(eventually([&] { return commandsReceived().size() == 2; }));
    EXPECT_THAT(commandsReceived(), ElementsAre(R"({"cmd":"click"})", R"({"cmd":"right"})"));
    for (const Key& key : {kKeyA, kKeyS, kKeyD, kKeyF})
        EXPECT_GE(GetAsyncKeyState(key.virtualKey), 0) << "vk " << key.virtualKey << " is up for Windows";
}

}  // namespace
}  // namespace kc::testing
