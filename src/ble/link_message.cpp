/*
 * Implements the queue on a LinkChannel that both ends share, with its mutex guarding every field.
 * send() makes room, appends and wakes the receiver; receive() takes from the front, so messages
 * keep their order. The sender count tells the receiver when nothing more can come, and
 * `receiving` tells senders that their messages have nowhere to go.
 */
#include "ble/link_message.h"

#include <algorithm>
#include <utility>

namespace kc::ble {

LinkSender::LinkSender(std::shared_ptr<detail::LinkChannel> channel) : channel_(std::move(channel)) {
    std::lock_guard lock(channel_->mutex);
    ++channel_->senders;
}

// Delegates so that the copy is counted. No move constructor is declared, so moving a sender
// copies it too.
LinkSender::LinkSender(const LinkSender& other) : LinkSender(other.channel_) {}

LinkSender& LinkSender::operator=(const LinkSender& other) {
    // On the same channel this sender is already counted, so the count must stay as it is.
    if (this == &other || channel_ == other.channel_) return *this;
    release();
    channel_ = other.channel_;
    std::lock_guard lock(channel_->mutex);
    ++channel_->senders;
    return *this;
}

LinkSender::~LinkSender() { release(); }

void LinkSender::release() {
    if (!channel_) return;
    {
        std::lock_guard lock(channel_->mutex);
        --channel_->senders;
    }
    // A receiver may be waiting for this last sender to go, so it has to look at the count again.
    // The channel is let go only afterwards, as `wake` lives in it.
    channel_->wake.notify_all();
    channel_.reset();
}

namespace {

// Makes room for `message` in a full queue: the oldest device event goes,
// or the new one when it is an event and no other is queued. False: the
// new message is dropped.
bool makeRoom(detail::LinkChannel& channel, const LinkMessage& message) {
    // A queue of 1023 still has room; at 1024 an event has to give way.
    if (channel.messages.size() < kMaxQueuedMessages) return true;
    auto oldest = std::find_if(channel.messages.begin(), channel.messages.end(),
                               [](const LinkMessage& queued) { return std::holds_alternative<EventBytes>(queued); });
    if (oldest != channel.messages.end()) {
        channel.messages.erase(oldest);
        ++channel.droppedEvents;
        return true;
    }
    // With no event to remove, other kinds go in anyway, so 1024 queued status messages and one
    // more make 1025.
    if (!std::holds_alternative<EventBytes>(message)) return true;
    ++channel.droppedEvents;
    return false;
}

}  // namespace

bool LinkSender::send(LinkMessage message) const {
    {
        std::lock_guard lock(channel_->mutex);
        if (!channel_->receiving) return false;
        // A dropped event still counts as sent: false is kept for a receiver that is gone.
        if (!makeRoom(*channel_, message)) return true;
        channel_->messages.push_back(std::move(message));
        channel_->mostQueued = std::max(channel_->mostQueued, channel_->messages.size());
    }
    channel_->wake.notify_one();
    return true;
}

std::uint64_t LinkReceiver::takeDropReport() {
    std::lock_guard lock(channel_->mutex);
    if (channel_->droppedEvents == 0) return 0;
    // With messages still queued, 5 drops give 0 and stay counted; once the queue is empty, the
    // same 5 are returned and the count starts over.
    if (!channel_->messages.empty() && channel_->droppedEvents < kDropReportEvery) return 0;
    return std::exchange(channel_->droppedEvents, 0);
}

std::size_t LinkReceiver::mostQueued() const {
    std::lock_guard lock(channel_->mutex);
    return channel_->mostQueued;
}

LinkReceiver::LinkReceiver() : channel_(std::make_shared<detail::LinkChannel>()) {}

LinkReceiver::~LinkReceiver() {
    // Declared before the lock, so it is destroyed after the unlock and the messages are freed
    // outside the mutex.
    std::deque<LinkMessage> dropped;
    std::lock_guard lock(channel_->mutex);
    channel_->receiving = false;
    dropped.swap(channel_->messages);
}

LinkSender LinkReceiver::sender() { return LinkSender(channel_); }

LinkReceiver::Received LinkReceiver::receive(Clock& clock, TimePoint deadline) {
    std::unique_lock lock(channel_->mutex);
    for (;;) {
        // The order of checks matters: an interrupt beats queued messages, and a queued message
        // beats both missing senders and a deadline already past.
        if (channel_->interrupted) return {ReceiveOutcome::Interrupted, std::nullopt};
        if (!channel_->messages.empty()) {
            LinkMessage message = std::move(channel_->messages.front());
            channel_->messages.pop_front();
            return {ReceiveOutcome::Message, std::move(message)};
        }
        if (channel_->senders == 0) return {ReceiveOutcome::NoSenders, std::nullopt};
        if (clock.now() >= deadline) return {ReceiveOutcome::Timeout, std::nullopt};
        clock.waitUntil(channel_->wake, lock, deadline);
    }
}

void LinkReceiver::interrupt() {
    {
        std::lock_guard lock(channel_->mutex);
        // Nothing here sets this back, so the interrupt also holds for receives that start later.
        channel_->interrupted = true;
    }
    channel_->wake.notify_all();
}

std::optional<LinkMessage> LinkReceiver::tryReceive() {
    std::lock_guard lock(channel_->mutex);
    // The interrupt flag isn't looked at, so what is queued can still be taken after interrupt().
    if (channel_->messages.empty()) return std::nullopt;
    LinkMessage message = std::move(channel_->messages.front());
    channel_->messages.pop_front();
    return message;
}

}  // namespace kc::ble
