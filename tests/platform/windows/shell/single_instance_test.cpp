/*
 * Checks how a second copy of the program passes its working folder and arguments to the first.
 * The record tests turn a HandOver into bytes and back. The others claim a name: the first claim
 * is Copy::First, and one made while the name is held is Copy::Second. The first copy is reached
 * through a window, so its thread must pump messages while another thread, playing the second
 * copy, calls handOver. Each of these tests claims a name of its own, so they can't disturb each
 * other.
 */
#include "platform/windows/shell/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kc::platform::windows_desktop {
namespace {

TEST(HandOverRecord, KeepsEveryArgumentWhole) {
    // Covers a folder ending in a backslash, no arguments at all, an empty argument between
    // others, which must not be taken for the end, and text outside ASCII.
    const HandOver cases[] = {
        {"C:\\Users\\Zoë", {"kestrov-companion.exe", "--autostart"}},
        {"", {}},
        {"D:\\", {"a.exe", "", "with space", "ünïcødé ✓"}},
    };
    for (const HandOver& handOver : cases) {
        auto decoded = decodeHandOver(encodeHandOver(handOver));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, handOver);
    }
}

TEST(HandOverRecord, RefusesBytesThatWereCutShort) {
    EXPECT_FALSE(decodeHandOver(""));
    // The length of 10 is given because the text holds a null: three characters of folder, the
    // null, then six of an argument with no null to end it.
    EXPECT_FALSE(decodeHandOver(std::string_view("C:\\\0--auto", 10)));
}

// Pumps messages until `done`, so the first copy's window can answer.
void pumpUntil(const std::atomic<bool>& done) {
    MSG message;
    while (!done) {
        // Setting done wakes nobody, so the wait ends after 100 ms at the latest to look at it
        // again. PeekMessageW also delivers messages sent from other threads.
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0)
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
}

TEST(SingleInstance, ASecondCopyHandsItsCommandLineToTheFirst) {
    std::optional<HandOver> received;
    auto first = SingleInstance::claim("com.kestrov.Companion.test1", [&](HandOver h) { received = std::move(h); });
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->copy(), SingleInstance::Copy::First);

    std::atomic<bool> sent{false};
    // A plain bool is enough: the thread writes it, and it is read only after the join.
    bool handedOver = false;
    std::thread second([&] {
        auto claim = SingleInstance::claim("com.kestrov.Companion.test1", [](const HandOver&) {});
        if (claim && claim->copy() == SingleInstance::Copy::Second)
            handedOver = claim->handOver({"C:\\Users\\Zoë", {"app.exe", "--autostart"}});
        sent = true;
    });
    // Pumping has to come before the join: the second copy's call waits for a window of this
    // thread, which can't answer while the thread is blocked in join.
    pumpUntil(sent);
    second.join();
    EXPECT_TRUE(handedOver);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->args, (std::vector<std::string>{"app.exe", "--autostart"}));
    EXPECT_EQ(received->workingFolder, "C:\\Users\\Zoë");
}

// As a first copy still starting up: its thread asks for no messages until
// the second copy's call waits on it (this thread ran other tests until now).
TEST(SingleInstance, AFirstCopyThatStartsItsLoopAfterTheCallStillGetsTheHandOver) {
    std::optional<HandOver> received;
    auto first = SingleInstance::claim("com.kestrov.Companion.test4", [&](HandOver h) { received = std::move(h); });
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_EQ(first->copy(), SingleInstance::Copy::First);

    std::atomic<bool> sent{false};
    bool handedOver = false;
    std::thread second([&] {
        auto claim = SingleInstance::claim("com.kestrov.Companion.test4", [](const HandOver&) {});
        if (claim && claim->copy() == SingleInstance::Copy::Second) handedOver = claim->handOver({"C:\\", {"app.exe"}});
        sent = true;
    });
    while (!sent && !(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)) std::this_thread::yield();
    // The loop above ends when a sent message waits for this thread, shown by the high word of
    // GetQueueStatus, or when the other thread is done. Messages are handled only from here on.
    pumpUntil(sent);
    second.join();
    EXPECT_TRUE(handedOver);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->args, (std::vector<std::string>{"app.exe"}));
}

TEST(SingleInstance, TheNameIsFreeAgainOnceTheFirstCopyEnds) {
    {
        // Leaving this block destroys the claim, which must release the name, or the next claim in
        // this same process would be Second.
        auto first = SingleInstance::claim("com.kestrov.Companion.test2", [](const HandOver&) {});
        ASSERT_TRUE(first);
        EXPECT_EQ(first->copy(), SingleInstance::Copy::First);
    }
    auto next = SingleInstance::claim("com.kestrov.Companion.test2", [](const HandOver&) {});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->copy(), SingleInstance::Copy::First);
}

TEST(SingleInstance, ASecondCopyWithNoFirstWindowToReachSaysSo) {
    // Holds the name without a window: a first copy still starting, or hung before its window.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\com.kestrov.Companion.test3.instance");
    // The mutex name is the claimed name with a prefix and a suffix. It must match the one claim
    // uses, or the claim below would be First.
    ASSERT_TRUE(mutex);
    auto second = SingleInstance::claim("com.kestrov.Companion.test3", [](const HandOver&) {});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->copy(), SingleInstance::Copy::Second);
    // With no window to be found, the call has to come back with false and not wait for one.
    EXPECT_FALSE(second->handOver({"C:\\", {"app.exe"}}));
    CloseHandle(mutex);
}

}  // namespace
}  // namespace kc::platform::windows_desktop
