#pragma once
// A port handler that Windows threads call: calls never overlap, and none
// runs or starts once it is disarmed, whatever Windows still delivers after
// its event was revoked.
#include <functional>
#include <mutex>
#include <utility>

namespace kc::platform::windows_desktop::ble {

template <class... Args>
class HandlerSlot {
public:
    explicit HandlerSlot(std::function<void(Args...)> handler) : handler_(std::move(handler)) {}

    void call(Args... args) {
        std::lock_guard lock(mutex_);
        if (handler_) handler_(std::move(args)...);
    }
    void disarm() {
        std::lock_guard lock(mutex_);
        handler_ = nullptr;
    }

private:
    std::mutex mutex_;
    std::function<void(Args...)> handler_;
};

}  // namespace kc::platform::windows_desktop::ble
