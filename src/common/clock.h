#pragma once
// Every timer of the program reads a Clock, so tests can run protocol
// timeouts on virtual time instead of sleeping through them.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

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
// A test that moves time can first wait until a thread has seen the current
// time and gone back to sleep, so no step of time outruns a slow thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(1)) : now_(start) {}

    TimePoint now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(Duration by) {
        std::lock_guard lock(mutex_);
        now_ += by;
        ++generation_;
    }
    void set(TimePoint to) {
        std::lock_guard lock(mutex_);
        now_ = to;
        ++generation_;
    }

    std::cv_status waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             TimePoint deadline) override {
        {
            std::lock_guard own(mutex_);
            if (now_ >= deadline) return std::cv_status::timeout;
            asleep_ = Sleeper{generation_, deadline};
            ++naps_;
        }
        if (cv.wait_for(lock, std::chrono::milliseconds(1)) == std::cv_status::no_timeout) {
            // Woken for work: busy until it comes back to wait.
            std::lock_guard own(mutex_);
            asleep_.reset();
            return std::cv_status::no_timeout;
        }
        return now() >= deadline ? std::cv_status::timeout : std::cv_status::no_timeout;
    }

    // Waits in real time, up to `patience`, until the thread that waits on
    // this clock starts a new wait having seen the current time; gives the
    // deadline it waits for. Its waits check their own wake-up conditions
    // first, so whatever was sent to it before this call has been handled.
    // Meant for tests with one thread that waits on the clock.
    std::optional<TimePoint> sleeperDeadline(std::chrono::milliseconds patience = std::chrono::seconds(10)) const {
        const auto until = std::chrono::steady_clock::now() + patience;
        std::uint64_t napsBefore = 0;
        {
            std::lock_guard lock(mutex_);
            napsBefore = naps_;
        }
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (asleep_ && naps_ > napsBefore && asleep_->generation == generation_ && asleep_->deadline > now_)
                    return asleep_->deadline;
            }
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

private:
    struct Sleeper {
        std::uint64_t generation;
        TimePoint deadline;
    };
    mutable std::mutex mutex_;
    TimePoint now_;
    std::uint64_t generation_ = 0;
    std::optional<Sleeper> asleep_;
    std::uint64_t naps_ = 0;
};

}  // namespace kc
