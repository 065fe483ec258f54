#pragma once
// Values other threads hand to the Key clicks thread; read on every key event,
// so they are lock-free.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace kc::keyclicks {

struct KeyClicksFlags {
    std::atomic<bool> keyClicksEnabled{false};
    std::atomic<bool> deviceReady{false};
    std::atomic<std::uint32_t> chordWindowMs{50};
    // False while the login session is not the active one (another user's
    // turn at the seat) or can't be followed.
    std::atomic<bool> sessionActive{true};
};

// Why the login session can't be followed, empty while it can. Read only when
// the settings are applied, never per key, so a lock is fine here.
class SessionProblem {
public:
    // Whether the text changed.
    bool set(std::string why) {
        std::lock_guard lock(mutex_);
        if (why == why_) return false;
        why_ = std::move(why);
        return true;
    }
    std::string get() const {
        std::lock_guard lock(mutex_);
        return why_;
    }

private:
    mutable std::mutex mutex_;
    std::string why_;
};

}  // namespace kc::keyclicks
