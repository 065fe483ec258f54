// Key clicks on the Windows keyboard hook, end to end: keys another program
// injects become chords on the simulated Kestrov or reach Windows as typed,
// seen by a hook put in before ours.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ble/link_fixture.h"
#include "keyclicks/key_clicks.h"
#include "platform/windows/keyboard/hook_keyboard_source.h"
#include "platform/windows/keyboard/observer_hook.h"
#include "platform/windows/keyboard/send_input_keyboard.h"

namespace kc::testing {
namespace {

using platform::windows_desktop::HookKeyboardSource;
using platform::windows_desktop::SendInputKeyboard;
using platform::windows_desktop::TypedKeys;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr bool kDown = true, kUp = false;
constexpr bool kOurs = true, kAsTyped = false;

struct Typed {
    Key key;
    bool down;
};

class HookKeyClicksTest : public LinkTest {
protected:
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
        for (const Key& key :
             {kKeyA, kKeyS, kKeyD, kKeyF, kKeyG, kKeyH, kKeyE, kKeyL, kKeyO, kLeftShift, kLeftArrow, kKeyZ})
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

    static void type(const std::vector<Typed>& keys) {
        for (const Typed& typed : keys) ASSERT_TRUE(inject(typed.key, typed.down));
    }
    // Everything typed before is decided once a tap of Z (no chord key, typed
    // nowhere else) has come through: nothing overtakes a key on its way.
    std::vector<SeenKey> tapSentinelAndWait(bool ours = kOurs) {
        type({{kKeyZ, kDown}, {kKeyZ, kUp}});
        std::vector<SeenKey> seen = observer.waitForKey(kKeyZ.seen(kUp, ours));
        EXPECT_GE(seen.size(), 2u);
        if (seen.size() >= 2) {
            EXPECT_EQ(seen[seen.size() - 2], kKeyZ.seen(kDown, ours));
            EXPECT_EQ(seen.back(), kKeyZ.seen(kUp, ours));
        }
        return seen;
    }
    // What the observer saw before the sentinel.
    std::vector<SeenKey> seenBeforeSentinel(bool ours = kOurs) {
        std::vector<SeenKey> seen = tapSentinelAndWait(ours);
        seen.resize(seen.size() >= 2 ? seen.size() - 2 : 0);
        return seen;
    }
    static std::vector<SeenKey> asSeen(const std::vector<Typed>& keys, bool ours) {
        std::vector<SeenKey> seen;
        seen.reserve(keys.size());
        for (const Typed& typed : keys) seen.push_back(typed.key.seen(typed.down, ours));
        return seen;
    }
};

TEST_F(HookKeyClicksTest, ChordFromAnotherProgramBecomesOneDeviceCommandAndNoKeys) {
    connectAndHook();
    type({{kKeyA, kDown}, {kKeyS, kDown}, {kKeyS, kUp}, {kKeyA, kUp}});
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

TEST_F(HookKeyClicksTest, OtherKeysReachWindowsUnchangedAndInTheOrderTyped) {
    connectAndHook();
    const std::vector<Typed> keys = {
        {kKeyH, kDown},      {kKeyH, kUp},        {kKeyE, kDown},    {kKeyE, kUp},
        {kKeyL, kDown},      {kKeyL, kUp},  // a home-row tap, given back on its release
        {kLeftShift, kDown}, {kKeyA, kDown},      {kKeyA, kUp},      {kLeftShift, kUp},  // Shift: no chord
        {kKeyD, kDown},      {kKeyG, kDown},      {kKeyD, kUp},      {kKeyG, kUp},       // held back, then overtaken
        {kKeyS, kDown},      {kKeyO, kDown},      {kKeyS, kUp},      {kKeyO, kUp},
        {kKeyF, kDown},      {kLeftArrow, kDown}, {kLeftArrow, kUp}, {kKeyF, kUp},  // an extended key
    };
    type(keys);
    EXPECT_THAT(seenBeforeSentinel(), ElementsAreArray(asSeen(keys, kOurs)));
    EXPECT_THAT(commandsReceived(), IsEmpty());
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
    // Its auto-repeat and release now go straight through the loop.
    type({{kKeyA, kDown}, {kKeyA, kUp}});
    EXPECT_THAT(seenBeforeSentinel(),
                ElementsAre(kKeyA.seen(kDown, kOurs), kKeyA.seen(kDown, kOurs), kKeyA.seen(kUp, kOurs)));
    EXPECT_THAT(commandsReceived(), IsEmpty());
}

TEST_F(HookKeyClicksTest, WithoutAReadyKestrovKeysAreNotTouched) {
    const std::vector<Typed> keys = {{kKeyA, kDown}, {kKeyS, kDown}, {kKeyS, kUp}, {kKeyA, kUp}};
    type(keys);
    EXPECT_THAT(seenBeforeSentinel(kAsTyped), ElementsAreArray(asSeen(keys, kAsTyped)));
    EXPECT_EQ(source.keysTaken(), 0u);
    EXPECT_EQ(hooksInstalled(), 0u);
}

TEST_F(HookKeyClicksTest, KeysHeldWhenTheHookGoesInStayWithWindowsUntilReleased) {
    ASSERT_TRUE(inject(kLeftShift, kDown));
    ASSERT_TRUE(eventually([] { return GetAsyncKeyState(VK_LSHIFT) < 0; }));
    connectAndHook();
    const std::vector<Typed> shifted = {{kKeyA, kDown}, {kKeyS, kDown}, {kKeyS, kUp}, {kKeyA, kUp}, {kLeftShift, kUp}};
    type(shifted);
    std::vector<SeenKey> expected = {kLeftShift.seen(kDown, kAsTyped)};
    for (const SeenKey& key : asSeen(shifted, kAsTyped)) expected.push_back(key);
    EXPECT_THAT(seenBeforeSentinel(), ElementsAreArray(expected));
    EXPECT_THAT(commandsReceived(), IsEmpty());

    type({{kKeyA, kDown}, {kKeyS, kDown}, {kKeyS, kUp}, {kKeyA, kUp}});
    ASSERT_TRUE(eventually([&] { return !commandsReceived().empty(); }));
    EXPECT_THAT(commandsReceived(), ElementsAre(R"({"cmd":"click"})"));
}

TEST_F(HookKeyClicksTest, TurningKeyClicksOffGivesTheHeldBackKeyToWindowsAndLeavesNoKeyDown) {
    connectAndHook();
    type({{kKeyA, kDown}});
    ASSERT_TRUE(eventually([&] { return source.keysTaken() == 1; }));
    keyClicks->applyKeyClicks(50, false);
    ASSERT_TRUE(eventually([&] { return !linesWith("key clicks: keyboard hook removed").empty(); }));
    type({{kKeyA, kUp}});
    // Pressed when the hook went, let go at once by the virtual keyboard;
    // the real release follows as typed.
    EXPECT_THAT(seenBeforeSentinel(kAsTyped),
                ElementsAre(kKeyA.seen(kDown, kOurs), kKeyA.seen(kUp, kOurs), kKeyA.seen(kUp, kAsTyped)));
    EXPECT_GE(GetAsyncKeyState('A'), 0) << "A is up for Windows";
}

TEST_F(HookKeyClicksTest, AThreadHeldUpInsideTheHookLetsGoAndTakesTheKeyboardAgain) {
    connectAndHook();
    closeGate();
    type({{kKeyA, kDown}, {kKeyS, kDown}});
    ASSERT_TRUE(waitForSinkWaiting());
    clock.advance(std::chrono::seconds(1));  // longer than Windows waits for a hook
    openGate();
    // Typed while the loop lets go and grabs again: keys on their way to the
    // old hook still arrive, as ours or as typed.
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

TEST_F(HookKeyClicksTest, AKeyThatReachesTheHookLateGoesToWindowsOnceAndTheHookIsRenewed) {
    connectAndHook();
    ASSERT_TRUE(inject(kKeyG, kDown, GetTickCount() - 5000));
    ASSERT_TRUE(inject(kKeyG, kUp));
    ASSERT_TRUE(eventually([&] { return hooksInstalled() == 2; }));
    EXPECT_THAT(seenBeforeSentinel(), ElementsAre(kKeyG.seen(kDown, kAsTyped), kKeyG.seen(kUp, kAsTyped)));
    EXPECT_THAT(linesWith("after it was typed; Windows may have removed the keyboard hook"), ::testing::SizeIs(1));

    type({{kKeyA, kDown}, {kKeyS, kDown}, {kKeyS, kUp}, {kKeyA, kUp}});
    ASSERT_TRUE(eventually([&] { return !commandsReceived().empty(); }));
}

}  // namespace
}  // namespace kc::testing

namespace kc::testing {
namespace {

// Windows gives up on a hook that does not answer and, the first time, the
// key typed into it goes on without us; what is typed after must not be
// caught between the old hook and the new one.
TEST_F(HookKeyClicksTest, KeysTypedAfterAKeyTheStuckHookMissedAreNotLost) {
    connectAndHook();
    closeGate();
    type({{kKeyA, kDown}, {kKeyS, kDown}});
    ASSERT_TRUE(waitForSinkWaiting());
    type({{kKeyH, kDown}});  // Windows waits for the hook, then goes on
    clock.advance(std::chrono::seconds(1));
    openGate();
    type({{kKeyZ, kDown}, {kKeyZ, kUp}});
    const std::vector<SeenKey> seen = observer.waitUntil([](const std::vector<SeenKey>& keys) {
        return std::count_if(keys.begin(), keys.end(), [](const SeenKey& key) { return key.scan == kKeyZ.scan; }) == 2;
    });
    std::vector<bool> zDown;
    for (const SeenKey& key : seen)
        if (key.scan == kKeyZ.scan) zDown.push_back(key.down);
    EXPECT_THAT(zDown, ElementsAre(true, false));
    ASSERT_TRUE(eventually([&] { return hooksInstalled() == 2; }));
    type({{kKeyH, kUp}});
}

}  // namespace
}  // namespace kc::testing
