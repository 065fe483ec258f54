#pragma once
// Every timer of the program reads a Clock, so tests can run protocol
// timeouts on virtual time instead of sleeping through them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kc {

using Clock_ = std::chrono::steady_clock;
using TimePoint = Clock_::time_point;
using Duration = Clock_::duration;
using Milliseconds = std::chrono::milliseconds;

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Waits on `cv` (with `lock` held) until notified or until `deadline` on
    // this clock; like condition_variable::wait_until, spurious wake-ups happen.
    virtual std::cv_status waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                     TimePoint deadline) = 0;
};

class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return Clock_::now(); }
    std::cv_status waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             TimePoint deadline) override {
        return cv.wait_until(lock, deadline);
    }
};

// Virtual time that moves only when a test advances it. Waiters poll it in
// short real-time slices, so an advance reaches them without a lost wake-up.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(1)) : now_(start.time_since_epoch().count()) {}

    TimePoint now() const override { return TimePoint(Duration(now_.load())); }
    void advance(Duration by) { now_ += by.count(); }
    void set(TimePoint to) { now_ = to.time_since_epoch().count(); }

    std::cv_status waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             TimePoint deadline) override {
        if (now() >= deadline) return std::cv_status::timeout;
        if (cv.wait_for(lock, std::chrono::milliseconds(1)) == std::cv_status::no_timeout)
            return std::cv_status::no_timeout;
        return now() >= deadline ? std::cv_status::timeout : std::cv_status::no_timeout;
    }

private:
    std::atomic<Duration::rep> now_;
};

}  // namespace kc
