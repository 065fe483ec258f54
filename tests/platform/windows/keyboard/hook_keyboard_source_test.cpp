/*
 * Drives a keyboard source with real injected keys and checks what it hands to its own loop and
 * what it leaves to Windows. Each test runs source.wait() on a second thread and steers it from
 * the test thread with a key, a wake() or the manual clock. Promises and futures put the two
 * threads in order, and the observer hook shows which keys got past the source.
 */
#include "platform/windows/keyboard/hook_keyboard_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/windows/keyboard/observer_hook.h"

namespace kc::testing {
namespace {

using platform::windows_desktop::HookKeyboardSource;
using platform::windows_desktop::TypedKeys;
using ::testing::ElementsAre;
namespace input = ports::input;

constexpr bool kDown = true, kUp = false, kAsTyped = false;

class HookKeyboardSourceTest : public ::testing::Test {
protected:
    // Must come before the source: its constructor returns only after its thread has tried to put
    // the hook in, so a hook the source adds later is called first.
    ObserverHook observer;
    ManualClock clock;
    TypedKeys typed;
    HookKeyboardSource source{clock, typed};

    void SetUp() override { ASSERT_TRUE(observer.installed()); }
};

TEST_F(HookKeyboardSourceTest, TheHookGoesWithItsThreadAndKeysTypeAsUsual) {
    std::promise<void> grabbed;
    std::promise<ports::KeyboardInput> taken;
    std::thread owner([&] {
        ASSERT_TRUE(source.grab());
        grabbed.set_value();
        taken.set_value(source.wait(std::nullopt));
        // Ends without letting go.
    });
    // A key injected before the grab would go past the source, and its wait() without a deadline
    // would have nothing to return.
    grabbed.get_future().wait();
    ASSERT_TRUE(inject(kKeyA, kDown));
    const ports::KeyboardInput input = taken.get_future().get();
    // Windows drops a low-level hook when the thread that put it in ends, so after the join
    // nothing holds keys back.
    owner.join();
    EXPECT_THAT(input.events, ElementsAre(ports::InputEvent{input::kKey, 30, input::kPress}));

    ASSERT_TRUE(inject(kKeyA, kUp));
    ASSERT_TRUE(inject(kKeyH, kDown));
    ASSERT_TRUE(inject(kKeyH, kUp));
    // Four key events were injected but three are expected here: the source kept A's press, so the
    // observer's list starts with A's release.
    EXPECT_THAT(observer.waitFor(3),
                ElementsAre(kKeyA.seen(kUp, kAsTyped), kKeyH.seen(kDown, kAsTyped), kKeyH.seen(kUp, kAsTyped)));
}

TEST_F(HookKeyboardSourceTest, WakeFromAnotherThreadEndsAWaitBeforeOrDuringIt) {
    source.wake();  // before the Key clicks thread ever waited
    std::promise<bool> first;
    std::promise<bool> second;
    std::promise<void> firstSeen;
    std::thread loop([&] {
        first.set_value(source.wait(std::nullopt).woken);
        firstSeen.get_future().wait();
        second.set_value(source.wait(std::nullopt).woken);
    });
    auto firstWoken = first.get_future();
    ASSERT_EQ(firstWoken.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(firstWoken.get());
    firstSeen.set_value();
    // A wait on an empty queue has no end of its own: only the wake ends it.
    auto secondWoken = second.get_future();
    // May land before or during the second wait(); it has to count in both cases.
    source.wake();
    EXPECT_EQ(secondWoken.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    loop.join();
    EXPECT_TRUE(secondWoken.get());
}

TEST_F(HookKeyboardSourceTest, AWaitWithADeadlineEndsWhenTheInjectedClockReachesIt) {
    const TimePoint deadline = clock.now() + std::chrono::milliseconds(50);
    auto waited = std::async(std::launch::async, [&] { return source.wait(deadline); });
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "real time alone does not end it";
    // Brings the clock exactly to the deadline: reaching it is enough, it need not be passed.
    clock.advance(std::chrono::milliseconds(50));
    const ports::KeyboardInput input = waited.get();
    EXPECT_TRUE(input.events.empty());
    EXPECT_FALSE(input.woken);
}

}  // namespace
}  // namespace kc::testing
