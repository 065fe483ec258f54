#pragma once
// Scripted stand-ins for the grabbed keyboards and the virtual keyboard.
#include <bitset>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "ports/keyboard.h"

namespace kc::testing {

// One record of the calls both fakes get, to check their order.
class Journal {
public:
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class FakeKeyboardSource final : public ports::KeyboardSource {
public:
    FakeKeyboardSource(Clock& clock, Journal& journal) : clock_(clock), journal_(journal) {}

    std::optional<ports::KeyboardFailure> grabFailure;
    // Set before the thread starts: the loop is asked about each key event
    // as it comes, as a Windows hook asks, and the answers are kept.
    bool judgesInPlace = false;

    bool judgeInPlace(ports::KeyJudge& judge) override {
        if (!judgesInPlace) return false;
        judge_ = &judge;
        return true;
    }

    ports::KeyboardStatus grab() override {
        std::lock_guard lock(mutex_);
        journal_.add("grab");
        if (grabFailure) return *grabFailure;
        grabbed_ = true;
        return Ok{};
    }
    void release() override {
        std::lock_guard lock(mutex_);
        journal_.add("release");
        grabbed_ = false;
    }
    ports::KeyboardInput wait(std::optional<TimePoint> deadline) override {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        deadline_ = deadline;
        changed_.notify_all();
        while (!woken_ && !changedSince_ && pending_.empty() && removed_.empty() && !lost_) {
            if (deadline) {
                if (clock_.waitUntil(changed_, lock, *deadline) == std::cv_status::timeout) break;
            } else {
                changed_.wait(lock);
            }
        }
        waiting_ = false;
        if (judge_) askJudge(lock);
        ports::KeyboardInput input;
        input.woken = std::exchange(woken_, false);
        input.changed = std::exchange(changedSince_, false);
        input.events.assign(pending_.begin(), pending_.end());
        pending_.clear();
        input.removed = std::exchange(removed_, {});
        input.lost = std::exchange(lost_, std::nullopt);
        return input;
    }
    void wake() override {
        std::lock_guard lock(mutex_);
        woken_ = true;
        changed_.notify_all();
    }

    // Typed keys arrive as the kernel reports them: scan, key, report.
    // Keys typed while nothing is grabbed go straight to the system.
    // `late`: a judging source got it after the system stopped waiting.
    void type(std::uint16_t code, std::int32_t value, ports::KeyboardId keyboard = 1, bool late = false) {
        std::lock_guard lock(mutex_);
        if (!grabbed_) return;
        if (judge_) {
            pending_.push_back({ports::input::kKey, code, value, keyboard});
            late_.push_back(late);
            changed_.notify_all();
            return;
        }
        pending_.push_back({ports::input::kMsc, ports::input::kMscScan, 0x70000 + code, keyboard});
        pending_.push_back({ports::input::kKey, code, value, keyboard});
        pending_.push_back({ports::input::kSyn, ports::input::kSynReport, 0, keyboard});
        changed_.notify_all();
    }
    // The keyboard is unplugged (or its Bluetooth link drops).
    void unplug(ports::KeyboardId keyboard) {
        std::lock_guard lock(mutex_);
        removed_.push_back(keyboard);
        changed_.notify_all();
    }
    // A keyboard node came or access rights changed.
    void systemChanged() {
        std::lock_guard lock(mutex_);
        changedSince_ = true;
        changed_.notify_all();
    }
    // The watchdog let every keyboard go while the loop was not answering.
    void loseAll(std::string why) {
        std::lock_guard lock(mutex_);
        grabbed_ = false;
        lost_ = std::move(why);
        changed_.notify_all();
    }

    // Waits (in real time) until the loop has handled everything queued and
    // any timer that virtual time has run out, and is back waiting.
    void settle() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return waiting_ && !woken_ && !changedSince_ && pending_.empty() && removed_.empty() && !lost_ &&
                   (!deadline_ || clock_.now() < *deadline_);
        });
    }

    bool grabbed() {
        std::lock_guard lock(mutex_);
        return grabbed_;
    }
    // Each event the judge was asked about, with whether it kept it from the system.
    std::vector<std::pair<ports::InputEvent, bool>> judged() {
        std::lock_guard lock(mutex_);
        return judged_;
    }

private:
    void askJudge(std::unique_lock<std::mutex>& lock) {
        std::deque<ports::InputEvent> events = std::exchange(pending_, {});
        std::deque<bool> late = std::exchange(late_, {});
        lock.unlock();
        std::vector<std::pair<ports::InputEvent, bool>> answers;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (late[i]) {
                judge_->missed(events[i]);
                answers.emplace_back(events[i], false);
            } else {
                answers.emplace_back(events[i], judge_->take(events[i]));
            }
        }
        lock.lock();
        judged_.insert(judged_.end(), answers.begin(), answers.end());
    }

    ports::KeyJudge* judge_ = nullptr;
    std::deque<bool> late_;
    std::vector<std::pair<ports::InputEvent, bool>> judged_;
    Clock& clock_;
    Journal& journal_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ports::InputEvent> pending_;
    std::vector<ports::KeyboardId> removed_;
    std::optional<std::string> lost_;
    std::optional<TimePoint> deadline_;
    bool grabbed_ = false;
    bool woken_ = false;
    bool changedSince_ = false;
    bool waiting_ = false;
};

class FakeVirtualKeyboard final : public ports::VirtualKeyboard {
public:
    explicit FakeVirtualKeyboard(Journal& journal) : journal_(journal) {}

    std::optional<ports::KeyboardFailure> openFailure;
    // Writes fail from this count of successful writes on.
    std::optional<std::size_t> failAfter;

    ports::KeyboardStatus open() override {
        std::lock_guard lock(mutex_);
        journal_.add("open");
        if (openFailure) return *openFailure;
        open_ = true;
        return Ok{};
    }
    Status write(ports::InputEvent event) override {
        std::lock_guard lock(mutex_);
        if (!open_) return Error{"not open"};
        if (failAfter && written_.size() >= *failAfter) return Error{"No such device"};
        written_.push_back(event);
        if (event.type == ports::input::kKey) down_[event.code % down_.size()] = event.value != ports::input::kRelease;
        return success();
    }
    // Keys the system sees held down on the virtual keyboard.
    std::size_t keysDown() {
        std::lock_guard lock(mutex_);
        return down_.count();
    }
    void close() override {
        std::lock_guard lock(mutex_);
        journal_.add("close");
        open_ = false;
        down_.reset();  // a destroyed device lets its keys go
    }

    std::vector<ports::InputEvent> written() {
        std::lock_guard lock(mutex_);
        return written_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        written_.clear();
    }

private:
    Journal& journal_;
    std::mutex mutex_;
    std::vector<ports::InputEvent> written_;
    std::bitset<1024> down_;
    bool open_ = false;
};

}  // namespace kc::testing
