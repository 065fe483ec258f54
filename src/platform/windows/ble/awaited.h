#pragma once
// Waits for one Windows Runtime operation on the central's clock, bounded:
// an operation Windows never finishes would otherwise stop the Bluetooth
// thread for good.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "common/clock.h"
#include "platform/windows/ble/le_seam.h"

namespace kc::platform::windows_desktop::ble {

// HRESULT_FROM_WIN32(ERROR_TIMEOUT) and its system message.
inline constexpr std::uint32_t kTimedOut = 0x800705B4;
inline constexpr const char* kTimedOutMessage = "This operation returned because the timeout period expired.";

// The answer of one operation, from the moment it was asked for.
template <class T>
class Arrival {
public:
    explicit Arrival(Operation<T> operation) : operation_(std::move(operation)), shared_(std::make_shared<Shared>()) {
        operation_->whenDone([shared = shared_](Answer<T> answer) {
            {
                std::lock_guard lock(shared->mutex);
                if (!shared->answer) shared->answer.emplace(std::move(answer));
            }
            shared->done.notify_all();
        });
    }

    bool arrived() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->answer.has_value();
    }

    // At most `limit` on `clock`; then Windows is asked to give up.
    Answer<T> wait(Clock& clock, Duration limit) {
        TimePoint deadline = clock.now() + limit;
        std::unique_lock lock(shared_->mutex);
        while (!shared_->answer && clock.now() < deadline) clock.waitUntil(shared_->done, lock, deadline);
        if (shared_->answer) return *shared_->answer;
        lock.unlock();
        operation_->cancel();
        return PlatformError::failure(kTimedOut, kTimedOutMessage);
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Answer<T>> answer;
    };
    Operation<T> operation_;
    std::shared_ptr<Shared> shared_;
};

template <class T>
Answer<T> awaited(Operation<T> operation, Clock& clock, Duration limit) {
    return Arrival<T>(std::move(operation)).wait(clock, limit);
}

}  // namespace kc::platform::windows_desktop::ble
