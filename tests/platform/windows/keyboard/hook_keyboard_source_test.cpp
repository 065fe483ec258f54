/*
 * Drives the keyboard source directly, with a stub judge deciding which keys to keep and an
 * observer hook recording what still gets through. The observer goes in before a test grabs the
 * keyboard, so the source's hook is called first and a key it takes never reaches the observer.
 * Waiting is done on a second thread, while the test's own thread types, wakes it and compares the
 * records. Deadlines follow a manual clock, which moves only when a test advances it.
 */
#include "platform/windows/keyboard/hook_keyboard_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/windows/keyboard/observer_hook.h"
#include "platform/windows/keyboard/typist.h"

namespace kc::testing {
namespace {

using platform::windows_desktop::HookKeyboardSource;
using platform::windows_desktop::TypedKeys;
using ::testing::ElementsAre;
namespace input = ports::input;

constexpr bool kDown = true, kUp = false;

// Keeps A from Windows and lets everything else go; remembers what it was asked.
class KeepA final : public ports::KeyJudge {
public:
    // Called on the thread that owns the hook while the test's thread reads the record, hence the
    // lock.
    bool take(const ports::InputEvent& event) override {
        std::lock_guard lock(mutex_);
        asked_.push_back(event);
        // 30 is A's scan code, 0x1E. Press and release are both kept, so Windows never gets half a
        // tap.
        return event.code == 30;
    }
    // Recorded like a judged key, with the verdict dropped. The lock is left to take, since
    // locking the same mutex twice on one thread would deadlock.
    void missed(const ports::InputEvent& event) override { take(event); }
    std::vector<ports::InputEvent> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::mutex mutex_;
    std::vector<ports::InputEvent> asked_;
};

class HookKeyboardSourceTest : public ::testing::Test {
protected:
    Typist typist;
    ObserverHook observer;
    ManualClock clock;
    TypedKeys typed;
    // Built from clock and typed, so it has to be declared after them.
    HookKeyboardSource source{clock, typed};

    void SetUp() override {
        ASSERT_TRUE(typist.ready());
        ASSERT_TRUE(observer.installed());
    }
};

TEST_F(HookKeyboardSourceTest, TypedKeysAreJudgedAsTheyComeInjectedOnesNeverAndTheHookGoesWithItsThread) {
    KeepA judge;
    std::promise<void> grabbed;
    std::atomic<bool> done{false};
    std::thread owner([&] {
        const bool hooked = source.judgeInPlace(judge) && static_cast<bool>(source.grab());
        // Signalled even when hooking failed, or the test would wait forever for it.
        grabbed.set_value();
        EXPECT_TRUE(hooked);
        if (!hooked) return;
        while (!done) source.wait(clock.now() + std::chrono::hours(1));
        // Ends without letting go.
    });
    grabbed.get_future().wait();
    ASSERT_TRUE(inject(kKeyG, kDown));
    ASSERT_TRUE(inject(kKeyG, kUp));
    ASSERT_TRUE(typist.type({{kKeyA, kDown}, {kKeyA, kUp}, {kKeyH, kDown}, {kKeyH, kUp}}));
    EXPECT_THAT(observer.waitFor(4), ElementsAre(kKeyG.seen(kDown, Origin::Injected), kKeyG.seen(kUp, Origin::Injected),
                                                 kKeyH.seen(kDown, Origin::Typed), kKeyH.seen(kUp, Origin::Typed)));
    // The injected G is missing here although the observer saw it, and A is here although the
    // observer didn't. 35 is H's scan code, 0x23.
    EXPECT_THAT(judge.asked(), ElementsAre(ports::InputEvent{input::kKey, 30, input::kPress},
                                           ports::InputEvent{input::kKey, 30, input::kRelease},
                                           ports::InputEvent{input::kKey, 35, input::kPress},
                                           ports::InputEvent{input::kKey, 35, input::kRelease}));
    EXPECT_EQ(source.keysTaken(), 2u);
    // Set before the wake: the other way round, the loop could wake, find done still false and
    // wait again for an hour the manual clock never reaches.
    done = true;
    source.wake();
    owner.join();

    observer.clear();
    ASSERT_TRUE(typist.type({{kKeyA, kDown}, {kKeyA, kUp}}));
    EXPECT_THAT(observer.waitFor(2), ElementsAre(kKeyA.seen(kDown, Origin::Typed), kKeyA.seen(kUp, Origin::Typed)));
    // Still the four events from before: with the owner thread gone, A passes to Windows and the
    // judge isn't asked.
    EXPECT_EQ(judge.asked().size(), 4u);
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
    // This may land just before the second wait begins or during it; either way it must end that
    // wait.
    source.wake();
    EXPECT_EQ(secondWoken.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    loop.join();
    EXPECT_TRUE(secondWoken.get());
}

TEST_F(HookKeyboardSourceTest, AWaitWithADeadlineEndsWhenTheInjectedClockReachesIt) {
    const TimePoint deadline = clock.now() + std::chrono::milliseconds(50);
    // The async policy forces a thread of its own; a deferred call would not start until get.
    auto waited = std::async(std::launch::async, [&] { return source.wait(deadline); });
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "real time alone does not end it";
    // Moves the clock exactly onto the deadline, so reaching it is enough and passing it isn't
    // needed.
    clock.advance(std::chrono::milliseconds(50));
    const ports::KeyboardInput input = waited.get();
    EXPECT_TRUE(input.events.empty());
    EXPECT_FALSE(input.woken);
}

}  // namespace
}  // namespace kc::testing
