#pragma once
// The ways into the connection loop's queue from the rest of the program.
// Each slot is filled while a link with that capability is open; an empty
// slot means the device is not connected. The slot's lock is held while
// sending, so a slot being emptied never races with a send.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ble/link_message.h"

namespace kc::ble {

// Key-click commands into the link; sending never waits for the device.
class KeyClickSink {
public:
    explicit KeyClickSink(const LinkSender& sender) : sender_(sender) {}
    // Whether the command was queued; false when the connection loop is gone.
    bool send(std::string command) const { return sender_.send(KeyClickCommand{std::move(command)}); }

private:
    LinkSender sender_;
};

// Setting changes from the page into the link.
class SettingsSink {
public:
    explicit SettingsSink(const LinkSender& sender) : sender_(sender) {}
    bool send(std::string key, std::int32_t value) const { return sender_.send(SetSetting{std::move(key), value}); }

private:
    LinkSender sender_;
};

// Firmware update requests into the link.
class UpdateRequestSink {
public:
    explicit UpdateRequestSink(const LinkSender& sender) : sender_(sender) {}
    bool send(std::shared_ptr<const firmware::UpdateRequest> request) const {
        return sender_.send(UpdateRequestMessage{std::move(request)});
    }

private:
    LinkSender sender_;
};

template <class Sink>
class SenderSlot {
public:
    // The replaced sink is dropped outside the lock.
    void set(std::optional<Sink> sink) {
        std::optional<Sink> previous;
        std::lock_guard lock(mutex_);
        previous.swap(sink_);
        sink_ = std::move(sink);
    }
    void clear() { set(std::nullopt); }

    bool filled() const {
        std::lock_guard lock(mutex_);
        return sink_.has_value();
    }

    // Whether the message was queued; false when the slot is empty.
    template <class... Args>
    bool send(Args&&... args) const {
        std::lock_guard lock(mutex_);
        return sink_ && sink_->send(std::forward<Args>(args)...);
    }

private:
    mutable std::mutex mutex_;
    std::optional<Sink> sink_;
};

using KeyClickSlot = SenderSlot<KeyClickSink>;
using SettingsSlot = SenderSlot<SettingsSink>;
using UpdateRequestSlot = SenderSlot<UpdateRequestSink>;

}  // namespace kc::ble
