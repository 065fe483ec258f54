/*
 * Tests the queue that takes scripts from sender threads to the main thread. put adds a script and
 * says whether the main thread must be asked to come; take empties the queue at once and reports
 * how many device events were dropped since the take before. The bound counts device events alone,
 * so replies and states are neither dropped nor push an event out. takeForPages builds on take and
 * logs the loss.
 */
#include "bridge/page_outbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/log_capture.h"

namespace kc::bridge {
namespace {

// The last field marks a device event, the only kind that may be dropped.
PageOutbox::Script reply(std::string text) { return {std::move(text), "main", false}; }
PageOutbox::Script deviceEvent(std::string text) { return {std::move(text), std::nullopt, true}; }

std::vector<std::string> texts(const PageOutbox::Taken& taken) {
    std::vector<std::string> out;
    for (const auto& script : taken.scripts) out.push_back(script.text);
    return out;
}

TEST(PageOutbox, AsksForTheMainThreadOnlyWhenItWasEmpty) {
    PageOutbox outbox(4);
    // One request covers a whole batch: "b" needs none, as the take asked for by "a" will bring it
    // along. After a take the next put must ask again, or "c" would wait with nobody coming for
    // it.
    EXPECT_TRUE(outbox.put(reply("a")));
    EXPECT_FALSE(outbox.put(deviceEvent("b")));
    PageOutbox::Taken taken = outbox.take();
    EXPECT_EQ(texts(taken), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(taken.scripts[0].windowLabel, "main");
    EXPECT_EQ(taken.scripts[1].windowLabel, std::nullopt);
    EXPECT_TRUE(outbox.take().scripts.empty());
    EXPECT_TRUE(outbox.put(reply("c")));
}

// A busy main thread: the oldest device events go, everything else stays, and in order.
TEST(PageOutbox, PastTheBoundTheOldestDeviceEventGoes) {
    // With room for two device events, event 3 pushes out event 1 and event 4 pushes out event 2.
    // The replies and the state don't count towards the two, so five scripts are left although the
    // bound is 2.
    PageOutbox outbox(2);
    outbox.put(reply("reply 1"));
    outbox.put(deviceEvent("event 1"));
    outbox.put({"state", std::nullopt, false});
    outbox.put(deviceEvent("event 2"));
    outbox.put(deviceEvent("event 3"));
    outbox.put(reply("reply 2"));
    outbox.put(deviceEvent("event 4"));
    PageOutbox::Taken taken = outbox.take();
    EXPECT_EQ(texts(taken), (std::vector<std::string>{"reply 1", "state", "event 3", "reply 2", "event 4"}));
    EXPECT_EQ(taken.dropped, 2u);

    // The count starts again after each take.
    outbox.put(deviceEvent("event 5"));
    EXPECT_EQ(outbox.take().dropped, 0u);
}

TEST(PageOutbox, NeverDropsWhatIsNotADeviceEvent) {
    PageOutbox outbox(1);
    for (int i = 0; i < 100; ++i) outbox.put(reply(std::to_string(i)));
    PageOutbox::Taken taken = outbox.take();
    EXPECT_EQ(taken.scripts.size(), 100u);
    EXPECT_EQ(taken.dropped, 0u);
}

// Several senders and a taker: every event is either run or counted as dropped, and the
// main thread never finds more waiting than the bound allows.
TEST(PageOutbox, SendersOnManyThreadsLoseNothingUncounted) {
    constexpr std::size_t kBound = 64;
    constexpr int kSenders = 4, kEach = 5000;
    PageOutbox outbox(kBound);
    std::atomic<int> sendersDone = 0;
    std::vector<std::thread> senders;
    senders.reserve(kSenders);
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) outbox.put(deviceEvent("e"));
            ++sendersDone;
        });
    std::uint64_t run = 0, dropped = 0;
    for (bool last = false; !last;) {
        // Read before the take, not after it: if all senders were done by then, this take gets
        // whatever is left and the loop may end. Read afterwards, events put in between could be
        // missed and the sum would fall short.
        last = sendersDone == kSenders;
        PageOutbox::Taken taken = outbox.take();
        // Only device events are sent here, so the bound holds for the whole queue.
        EXPECT_LE(taken.scripts.size(), kBound);
        run += taken.scripts.size();
        dropped += taken.dropped;
    }
    for (auto& sender : senders) sender.join();
    // 4 senders with 5000 events each make 20000, however many of them were dropped.
    EXPECT_EQ(run + dropped, std::uint64_t{kSenders} * kEach);
}

TEST(PageOutbox, WhatThePagesGetSaysOnceHowManyDeviceEventsWentMeanwhile) {
    kc::testing::LogCapture log;
    PageOutbox outbox(1);
    (void)outbox.put(deviceEvent("a"));
    (void)outbox.put(deviceEvent("b"));
    (void)outbox.put(deviceEvent("c"));
    (void)outbox.put(reply("d"));
    std::vector<std::string> delivered;
    // With a bound of 1, "b" pushes out "a" and "c" pushes out "b"; the reply "d" leaves "c" in
    // place.
    for (const auto& script : takeForPages(outbox)) delivered.push_back(script.text);
    EXPECT_EQ(delivered, (std::vector<std::string>{"c", "d"}));
    (void)outbox.put(reply("e"));
    // Nothing was dropped since the last take, so this one adds no line to the log.
    EXPECT_EQ(takeForPages(outbox).size(), 1U);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "[WARN][kestrov_companion_lib] the window falls behind Kestrov's events: dropped the oldest 2"}));
}

}  // namespace
}  // namespace kc::bridge
