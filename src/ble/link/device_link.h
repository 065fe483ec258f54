#pragma once
// The Bluetooth thread: finds the paired, connected Kestrov, opens its
// Companion service, runs the connection loop until the device goes away,
// then looks again, for the life of the process. It is the only writer of
// the device state and settings and the only user of an open link.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "ble/kestrov.h"
#include "ble/link_message.h"
#include "common/clock.h"
#include "common/system_words.h"
#include "device/companion_service.h"
#include "feedback/feedback_kind.h"
#include "firmware/update_link.h"
#include "ports/gatt_central.h"
#include "ports/thread_starter.h"

namespace kc::ble::link {

struct LinkParts {
    Kestrov& kestrov;
    ports::GattCentral& central;
    Clock& clock;
    feedback::FeedbackShower* feedback = nullptr;
    firmware::UpdateLink* updates = nullptr;
    SystemWords words = {};
};

class DeviceLink {
public:
    explicit DeviceLink(LinkParts parts);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Starts the "kestrov-ble" thread.
    kc::Status start(ports::ThreadStarter& threads);
    kc::Status start() {
        ports::PlainThreadStarter plain;
        return start(plain);
    }
    // Ends the thread at its next wait; for tests and orderly shutdown.
    void stop();

    // The search loop; returns only after stop().
    void run();

    // The most messages a link's queue has held (it is bounded).
    std::size_t mostQueued() const { return mostQueued_.load(); }

private:
    struct Open {
        std::string name;
        std::shared_ptr<ports::GattDevice> device;
        std::shared_ptr<ports::GattService> service;
        device::Characteristic info, status, events, command, settings, descriptor, update;
        device::Characteristic poll;
        std::unique_ptr<LinkReceiver> queue;
        std::optional<ports::HandlerToken> statusToken, eventToken, settingsToken, updateToken, connectionToken,
            serviceToken;
        bool updatesPossible = false;
        // Without settings notifications the device confirms nothing by itself.
        bool settingsNotified = false;
        device::Status lastStatus;
        kc::Status ended = kc::success();  // why the connection loop ended, when not a plain disconnect
    };

    struct Problem {
        std::string text;
        // Shown instead of Searching when Bluetooth itself can't be used.
        std::optional<device::ConnectionState> shown;
    };
    struct NothingFound {};
    struct NoService {
        std::string name;
        std::shared_ptr<ports::GattDevice> device;
    };
    struct Found {
        std::shared_ptr<ports::GattDevice> device;
        std::shared_ptr<ports::GattService> service;
    };
    using FindOutcome = std::variant<Problem, NothingFound, NoService, Found>;

    // search
    static Problem problemOf(const ports::GattFailure& failure);
    void searchPass();
    FindOutcome find();
    // Waits on the clock; false when stop() came first.
    bool pause(Duration duration);
    bool stopping() const { return stop_.load(); }

    // open and close
    kc::Status open(Open& link);
    kc::Status setUp(Open& link);
    void watchIncompatible(Open& link);
    void close(Open& link, const kc::Status& outcome);
    void undo(Open& link);

    // connection loop
    void connectionLoop(Open& link);
    bool handle(Open& link, LinkMessage& message);  // false: the link is down
    void handleStatus(Open& link, const ports::Bytes& bytes);
    void handleEvent(const ports::Bytes& bytes);
    void handleKeyClick(Open& link, const std::string& command);
    void handleSettingsChange(const ports::Bytes& bytes);
    void handleSetSetting(Open& link, const SetSetting& request);

    // settings
    void loadSettings(Open& link);
    Result<DeviceSettings> readSettings(Open& link);

    void showFeedback(feedback::FeedbackKind kind, std::string text);

    LinkParts parts_;
    std::string lastProblem_;
    std::uint32_t failedOpens_ = 0;
    bool firstPass_ = true;

    // Shared with the platform's availability handler, which may still be
    // running while the link ends.
    struct PauseState {
        std::mutex mutex;  // also guards current
        std::condition_variable wake;
        bool availabilityChanged = false;
        LinkReceiver* current = nullptr;
    };

    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> mostQueued_{0};
    std::shared_ptr<PauseState> pause_ = std::make_shared<PauseState>();
    std::thread thread_;
};

}  // namespace kc::ble::link
