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

template <class T>
Answer<T> awaited(const Operation<T>& operation, Clock& clock, Duration limit) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Answer<T>> answer;
    };
    auto shared = std::make_shared<Shared>();
    operation->whenDone([shared](Answer<T> answer) {
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->answer) shared->answer.emplace(std::move(answer));
        }
        shared->done.notify_all();
    });
    TimePoint deadline = clock.now() + limit;
    std::unique_lock lock(shared->mutex);
    while (!shared->answer && clock.now() < deadline) clock.waitUntil(shared->done, lock, deadline);
    if (shared->answer) return std::move(*shared->answer);
    lock.unlock();
    operation->cancel();
    return PlatformError::failure(kTimedOut, kTimedOutMessage);
}

}  // namespace kc::platform::windows_desktop::ble
