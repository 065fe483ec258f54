#pragma once
// The current settings behind one short lock; the only authoritative copy.
#include <functional>
#include <mutex>
#include <utility>

#include "settings/settings.h"

namespace kc::settings {

class SettingsState {
public:
    Settings get() const {
        std::lock_guard lock(mutex_);
        return current_;
    }

    void set(const Settings& settings) {
        std::lock_guard lock(mutex_);
        current_ = clamped(settings);
    }

    // Read-modify-write under the lock; gives the old and the new record.
    std::pair<Settings, Settings> modify(const std::function<void(Settings&)>& change) {
        std::lock_guard lock(mutex_);
        Settings old = current_;
        Settings updated = current_;
        change(updated);
        current_ = clamped(updated);
        return {old, current_};
    }

private:
    mutable std::mutex mutex_;
    Settings current_;
};

}  // namespace kc::settings
