#pragma once
// The Bluetooth thread against the simulated Kestrov on virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ble/kestrov.h"
#include "ble/link/device_link.h"
#include "feedback/feedback_kind.h"
#include "json/parse.h"
#include "sim/simulated_central.h"
#include "support/log_capture.h"
#include "support/recording_events.h"

namespace kc::testing {

using device::ConnectionState;
using device::DeviceEvent;
using device::DeviceState;
using device::DeviceStateListener;
using device::Info;
namespace uuid = device::uuid;

struct ShownLabel {
    feedback::FeedbackKind kind;
    std::string text;
    bool operator==(const ShownLabel&) const = default;
};

class RecordingFeedback final : public feedback::FeedbackShower {
public:
    void showFeedback(feedback::FeedbackKind kind, std::string text) override {
        std::unique_lock lock(mutex_);
        labels_.push_back({kind, std::move(text)});
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        --waiting_;
    }
    std::vector<ShownLabel> labels() {
        std::lock_guard lock(mutex_);
        return labels_;
    }

    // While held, the thread that shows a label stays inside the call: a test
    // keeps the link thread busy with it to decide what its queue meets.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void waitUntilHolding() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ > 0; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ShownLabel> labels_;
    bool held_ = false;
    int waiting_ = 0;
};

class LinkTest : public ::testing::Test {
protected:
    ManualClock clock;
    LogCapture logs;
    RecordingEvents events;
    ble::Kestrov kestrov{events};
    sim::SimulatedCentral central{clock};
    RecordingFeedback feedback;
    std::shared_ptr<sim::SimulatedKestrov> device;
    std::unique_ptr<ble::link::DeviceLink> link;

    void TearDown() override {
        if (!link) return;
        feedback.release();
        link->stop();
        // A link thread that waits for a data write to complete needs the
        // write released or time to pass before it sees the stop.
        std::atomic<bool> ended{false};
        std::thread joiner([&] {
            link.reset();
            ended = true;
        });
        while (!ended) {
            if (device) device->releaseWrites();
            clock.advance(std::chrono::seconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        joiner.join();
    }

    std::shared_ptr<sim::SimulatedKestrov> addKestrov(std::string name = "Kestrov (simulated)",
                                                      std::string id = "sim:1") {
        return central.addDevice(std::move(id), std::move(name));
    }

    void start() {
        link =
            std::make_unique<ble::link::DeviceLink>(ble::link::LinkParts{kestrov, central, clock, &feedback, nullptr});
        ASSERT_TRUE(link->start());
    }

    // Polls in real time; the link thread works without virtual time passing.
    static bool eventually(const std::function<bool()>& condition) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    // Moves virtual time from one deadline of the link thread to the next,
    // each time only once the thread has caught up, until the condition holds.
    bool driveUntil(const std::function<bool()>& condition, Duration limit = std::chrono::minutes(2)) {
        return driveWith(
            condition, limit, [] { return TimePoint::max(); }, [] {});
    }

    // The same with timers of the test's own (the device's) beside the link's.
    bool driveWith(const std::function<bool()>& condition, Duration limit, const std::function<TimePoint()>& nextTimer,
                   const std::function<void()>& runTimers) {
        const TimePoint end = clock.now() + limit;
        for (;;) {
            if (condition()) return true;
            std::optional<TimePoint> next = caughtUp();
            if (condition()) return true;
            if (!next || clock.now() >= end) return false;
            clock.set(std::max(clock.now(), std::min({*next, nextTimer(), end})));
            runTimers();
        }
    }

    // Waits until the devices have delivered their notifications and the link
    // thread has handled them and waits for time; gives its deadline.
    std::optional<TimePoint> caughtUp() {
        for (;;) {
            const std::uint64_t made = central.notificationsMade();
            central.flush();
            std::optional<TimePoint> next = clock.sleeperDeadline();
            if (!next || central.notificationsMade() == made) return next;
        }
    }

    // `withSettings`: the device has the settings pair, so wait for the load.
    void startConnected(bool withSettings = true) {
        device = device ? device : addKestrov();
        start();
        ASSERT_TRUE(eventually([&] { return connection() == device::ConnectionState::Connected; }));
        if (withSettings) {
            ASSERT_TRUE(eventually([&] {
                auto state = kestrov.settings().state;
                return state == ble::SettingsLoadState::Ready || state == ble::SettingsLoadState::Failed;
            }));
        }
        // The records change before their events go out; wait for those too.
        ASSERT_TRUE(eventually([&] {
            auto states = payloads("kestrov:state");
            auto settings = payloads("kestrov:settings");
            return !states.empty() && states.back() == json::compact(toJson(kestrov.state())) &&
                   (settings.empty() || settings.back() == json::compact(toJson(kestrov.settings())));
        }));
    }

    device::ConnectionState connection() { return kestrov.state().connection; }

    std::vector<std::string> payloads(const std::string& name) {
        std::vector<std::string> out;
        for (const auto& event : events.events())
            if (event.name == name) out.push_back(event.payload);
        return out;
    }

    // The "connection" of every "kestrov:state" so far.
    std::vector<std::string> connections() {
        std::vector<std::string> out;
        for (const std::string& payload : payloads("kestrov:state")) {
            auto value = json::parse(payload);
            for (const auto& [key, member] : value->members)
                if (key == "connection") out.push_back(member.string);
        }
        return out;
    }

    std::vector<std::string> linesWith(const std::string& part) {
        std::vector<std::string> out;
        for (const std::string& line : logs.lines())
            if (line.find(part) != std::string::npos) out.push_back(line);
        return out;
    }

    // Everything queued before this is handled once the marker event is stored.
    void settle() {
        auto before = device->eventsSent();
        device->sendEvent("marker", std::nullopt, std::nullopt);
        // "kestrov:event" goes out after the state's own event.
        const std::string marker = R"({"n":)" + std::to_string(before + 1) + R"(,"type":"marker"})";
        ASSERT_TRUE(eventually([&] {
            auto emitted = payloads("kestrov:event");
            return !emitted.empty() && emitted.back() == marker;
        }));
    }
};

}  // namespace kc::testing
