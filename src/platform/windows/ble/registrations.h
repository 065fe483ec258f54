#pragma once
// The handlers registered on one object: the port's tokens, Windows' tokens
// and the slots that Windows' threads call.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/windows/ble/le_seam.h"
#include "ports/gatt_central.h"

namespace kc::platform::windows_desktop::ble {

template <class Slot>
class Registrations {
public:
    ports::HandlerToken add(EventToken windowsToken, std::shared_ptr<Slot> slot) {
        std::lock_guard lock(mutex_);
        ports::HandlerToken token = ++last_;
        entries_[token] = {windowsToken, std::move(slot)};
        return token;
    }
    // Disarms the slot; gives Windows' token to revoke.
    std::optional<EventToken> remove(ports::HandlerToken token) {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(token);
        if (found == entries_.end()) return std::nullopt;
        found->second.slot->disarm();
        EventToken windowsToken = found->second.windowsToken;
        entries_.erase(found);
        return windowsToken;
    }

private:
    struct Entry {
        EventToken windowsToken = 0;
        std::shared_ptr<Slot> slot;
    };
    std::mutex mutex_;
    ports::HandlerToken last_ = 0;
    std::map<ports::HandlerToken, Entry> entries_;
};

}  // namespace kc::platform::windows_desktop::ble
