#pragma once
// Key clicks until the keyboard hook is in: taking the keyboard fails with a reason.
#include <condition_variable>
#include <mutex>
#include <utility>

#include "ports/keyboard.h"

namespace kc::windows_main {

class UnavailableKeyboard final : public ports::KeyboardSource, public ports::VirtualKeyboard {
public:
    Status grab() override { return failure("the keyboard hook isn't built into this program"); }
    void release() override {}
    // Nothing ever arrives; only wake() or the deadline ends the wait.
    ports::KeyboardInput wait(std::optional<TimePoint> deadline) override {
        std::unique_lock lock(mutex_);
        if (deadline)
            woken_.wait_until(lock, *deadline, [this] { return wakeUp_; });
        else
            woken_.wait(lock, [this] { return wakeUp_; });
        ports::KeyboardInput input;
        input.woken = std::exchange(wakeUp_, false);
        return input;
    }
    void wake() override {
        std::lock_guard lock(mutex_);
        wakeUp_ = true;
        woken_.notify_all();
    }
    Status open() override { return failure("the keyboard hook isn't built into this program"); }
    Status write(ports::InputEvent) override { return success(); }
    void close() override {}

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool wakeUp_ = false;
};

}  // namespace kc::windows_main
