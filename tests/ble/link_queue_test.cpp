/*
 * Tests the queue that carries messages to the link thread, and the slots through which other code
 * sends into it. Senders are copyable handles, and a receive ends with a message, a timeout, an
 * interrupt or the news that no sender is left. When the queue is full, device events give way
 * while state messages are kept, and the number dropped is reported. Most tests use a manual
 * clock, so a wait of an hour costs no real time; the one with many producers uses the steady
 * clock.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ble/link_message.h"
#include "ble/sender_slots.h"

namespace kc::ble {
namespace {

TEST(LinkQueue, WaitsUntilTheDeadlineOnTheClock) {
    ManualClock clock;
    LinkReceiver queue;
    // This sender stays alive for the whole test; without one the wait would end with NoSenders
    // and never reach the deadline.
    LinkSender sender = queue.sender();
    const TimePoint deadline = clock.now() + std::chrono::seconds(5);
    std::optional<TimePoint> returnedAt;
    std::thread receiver([&] {
        auto received = queue.receive(clock, deadline);
        EXPECT_EQ(received.outcome, ReceiveOutcome::Timeout);
        returnedAt = clock.now();
    });
    // Still waiting for that deadline one tick before it.
    EXPECT_EQ(clock.sleeperDeadline(), deadline);
    // The two steps add up to exactly five seconds, so the receiver must time out at the deadline
    // itself and not one tick later.
    clock.advance(std::chrono::seconds(5) - std::chrono::nanoseconds(1));
    EXPECT_EQ(clock.sleeperDeadline(), deadline);
    clock.advance(std::chrono::nanoseconds(1));
    receiver.join();
    // Read only after the join, since the receiver thread writes it.
    EXPECT_EQ(returnedAt, deadline);
}

TEST(LinkQueue, SendingFailsOnceTheReceiverIsGone) {
    auto queue = std::make_unique<LinkReceiver>();
    LinkSender sender = queue->sender();
    EXPECT_TRUE(sender.send(LinkDown{}));
    // The sender outlives the receiver here; its next send must return false.
    queue.reset();
    EXPECT_FALSE(sender.send(LinkDown{}));
}

TEST(LinkQueue, NoSendersLeftEndsTheWait) {
    ManualClock clock;
    LinkReceiver queue;
    {
        // The sender ends with this block, but the message it queued stays. The first receive
        // below therefore gives that message, and only the second finds that no sender is left.
        LinkSender sender = queue.sender();
        EXPECT_TRUE(sender.send(StatusBytes{{'{', '}'}}));
    }
    EXPECT_EQ(queue.receive(clock, clock.now() + std::chrono::hours(1)).outcome, ReceiveOutcome::Message);
    EXPECT_EQ(queue.receive(clock, clock.now() + std::chrono::hours(1)).outcome, ReceiveOutcome::NoSenders);
}

TEST(LinkQueue, ManyProducersLoseNothingAndKeepEachProducersOrder) {
    SteadyClock clock;
    LinkReceiver queue;
    constexpr int kProducers = 4, kEach = 2000;
    std::vector<std::thread> producers;
    {
        // The block drops this sender once the threads hold their own copies. Each copy goes when
        // its thread ends, so NoSenders can't arrive until the last producer has finished.
        LinkSender sender = queue.sender();
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back([sender, p] {
                for (int i = 0; i < kEach; ++i) sender.send(SetSetting{std::to_string(p), i});
            });
    }
    std::vector<int> next(kProducers, 0);
    int total = 0;
    for (;;) {
        // The deadline is set afresh for each message; it is there to stop a lost wakeup from
        // hanging the test, and running into it fails the check below.
        auto received = queue.receive(clock, clock.now() + std::chrono::seconds(10));
        if (received.outcome != ReceiveOutcome::Message) {
            EXPECT_EQ(received.outcome, ReceiveOutcome::NoSenders);
            break;
        }
        auto& set = std::get<SetSetting>(*received.message);
        int p = std::stoi(set.key);
        // The key tells which producer sent the message and the value is its running number, so a
        // gap, a repeat or a swap within one producer shows up here. The mix between producers is
        // left open.
        EXPECT_EQ(set.value, next[p]++);
        ++total;
    }
    for (auto& producer : producers) producer.join();
    EXPECT_EQ(total, kProducers * kEach);
}

TEST(LinkQueue, InterruptWakesAWaitingReceiver) {
    ManualClock clock;
    LinkReceiver queue;
    LinkSender sender = queue.sender();
    // Nothing moves the manual clock and `sender` stays alive, so the interrupt is the one thing
    // that can end the receive below.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        queue.interrupt();
    });
    EXPECT_EQ(queue.receive(clock, clock.now() + std::chrono::hours(1)).outcome, ReceiveOutcome::Interrupted);
    stopper.join();
}

// Gives the bytes of an event with the given number; 7 becomes `{"n":7,"type":"voice"}`.
ports::Bytes eventBytes(int n) {
    std::string text = R"({"n":)" + std::to_string(n) + R"(,"type":"voice"})";
    return {text.begin(), text.end()};
}

// A flood of device events with nobody taking them: the queue stays at its
// bound, the oldest events give way, and every state message is kept.
TEST(LinkQueue, AFullQueueDropsTheOldestEventsAndNeverState) {
    LinkReceiver queue;
    LinkSender sender = queue.sender();
    constexpr int kEvents = 20000;
    for (int i = 1; i <= kEvents; ++i) {
        ASSERT_TRUE(sender.send(EventBytes{eventBytes(i)}));
        if (i % 1000 == 0) {
            // These statuses carry the same kind of text as the events, so what spares them is the
            // type of the message and not its content.
            ASSERT_TRUE(sender.send(StatusBytes{eventBytes(-i)}));
        }
    }
    EXPECT_EQ(queue.mostQueued(), kMaxQueuedMessages);
    // The 20 statuses (20000 / 1000) hold 20 of the queue's places, which leaves the bound minus
    // 20 for events. The rest of the 20000 must appear as drops.
    const std::uint64_t kept = kMaxQueuedMessages - kEvents / 1000;
    EXPECT_EQ(queue.takeDropReport(), kEvents - kept) << "more than kDropReportEvery: reported while it lasts";
    // Taking the report resets the count.
    EXPECT_EQ(queue.takeDropReport(), 0u);

    std::vector<int> statuses, events;
    // Emptying the queue shows what survived; just the number of entries in each list is checked.
    while (auto message = queue.tryReceive()) {
        if (auto* status = std::get_if<StatusBytes>(&*message)) statuses.push_back(int(status->bytes.size()));
        if (auto* event = std::get_if<EventBytes>(&*message)) events.push_back(int(event->bytes.size()));
    }
    EXPECT_EQ(statuses.size(), std::size_t(kEvents / 1000));
    EXPECT_EQ(events.size(), kept);
    EXPECT_EQ(queue.takeDropReport(), 0u);
}

TEST(LinkQueue, AFullQueueOfStateTakesMoreStateButNoEvent) {
    LinkReceiver queue;
    LinkSender sender = queue.sender();
    for (std::size_t i = 0; i < kMaxQueuedMessages + 10; ++i) ASSERT_TRUE(sender.send(SetSetting{"k", int(i)}));
    // The queue holds no older event to give up, so the new event is the one dropped. The send
    // still returns true: false is kept for a receiver that is gone.
    ASSERT_TRUE(sender.send(EventBytes{eventBytes(1)}));
    EXPECT_EQ(queue.mostQueued(), kMaxQueuedMessages + 10);
    std::size_t kept = 0;
    while (auto message = queue.tryReceive()) {
        EXPECT_TRUE(std::holds_alternative<SetSetting>(*message));
        ++kept;
    }
    EXPECT_EQ(kept, kMaxQueuedMessages + 10);
    // A single drop is reported now that the queue is drained; the next test shows a count below
    // kDropReportEvery being held back while the queue is full.
    EXPECT_EQ(queue.takeDropReport(), 1u);
}

// A flood that does not stop is still reported, every so many drops.
TEST(LinkQueue, ALongFloodIsReportedWhileItLasts) {
    LinkReceiver queue;
    LinkSender sender = queue.sender();
    // The first kMaxQueuedMessages events fill the queue and each later one drops an older one,
    // which makes kDropReportEvery - 1 drops, one short of a report.
    for (std::uint64_t i = 0; i < kMaxQueuedMessages + kDropReportEvery - 1; ++i)
        ASSERT_TRUE(sender.send(EventBytes{eventBytes(1)}));
    EXPECT_EQ(queue.takeDropReport(), 0u);
    ASSERT_TRUE(sender.send(EventBytes{eventBytes(1)}));
    EXPECT_EQ(queue.takeDropReport(), kDropReportEvery);
}

TEST(SenderSlots, AnEmptySlotOrAGoneLoopMeansNotConnected) {
    SettingsSlot slot;
    EXPECT_FALSE(slot.send("speed", 1));

    auto queue = std::make_unique<LinkReceiver>();
    // The slot holds a sink, which wraps a sender to this queue.
    slot.set(SettingsSink(queue->sender()));
    EXPECT_TRUE(slot.send("speed", 2));
    auto message = queue->tryReceive();
    ASSERT_TRUE(message);
    EXPECT_EQ(std::get<SetSetting>(*message).value, 2);

    // A filled slot doesn't prove that the loop is running, so callers have to go by what send
    // returns.
    queue.reset();
    EXPECT_FALSE(slot.send("speed", 3)) << "the loop is gone though the slot is filled";
    slot.clear();
    EXPECT_FALSE(slot.filled());

    KeyClickSlot clicks;
    LinkReceiver link;
    clicks.set(KeyClickSink(link.sender()));
    EXPECT_TRUE(clicks.send("click"));
    EXPECT_EQ(std::get<KeyClickCommand>(*link.tryReceive()).command, "click");
}

}  // namespace
}  // namespace kc::ble
