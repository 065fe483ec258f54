#include "ble/link_message.h"

namespace kc::ble {

LinkSender::LinkSender(std::shared_ptr<detail::LinkChannel> channel) : channel_(std::move(channel)) {
    std::lock_guard lock(channel_->mutex);
    ++channel_->senders;
}

LinkSender::LinkSender(const LinkSender& other) : LinkSender(other.channel_) {}

LinkSender& LinkSender::operator=(const LinkSender& other) {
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
    channel_->wake.notify_all();
    channel_.reset();
}

bool LinkSender::send(LinkMessage message) const {
    {
        std::lock_guard lock(channel_->mutex);
        if (!channel_->receiving) return false;
        channel_->messages.push_back(std::move(message));
    }
    channel_->wake.notify_one();
    return true;
}

LinkReceiver::LinkReceiver() : channel_(std::make_shared<detail::LinkChannel>()) {}

LinkReceiver::~LinkReceiver() {
    std::deque<LinkMessage> dropped;
    std::lock_guard lock(channel_->mutex);
    channel_->receiving = false;
    dropped.swap(channel_->messages);
}

LinkSender LinkReceiver::sender() { return LinkSender(channel_); }

LinkReceiver::Received LinkReceiver::receive(Clock& clock, TimePoint deadline) {
    std::unique_lock lock(channel_->mutex);
    for (;;) {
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
        channel_->interrupted = true;
    }
    channel_->wake.notify_all();
}

std::optional<LinkMessage> LinkReceiver::tryReceive() {
    std::lock_guard lock(channel_->mutex);
    if (channel_->messages.empty()) return std::nullopt;
    LinkMessage message = std::move(channel_->messages.front());
    channel_->messages.pop_front();
    return message;
}

}  // namespace kc::ble
