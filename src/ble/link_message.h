#pragma once
// The messages of the Bluetooth thread's queue and the queue itself: many
// producers (platform handlers, sender slots), one consumer (the connection
// loop). A producer never waits. A device that notifies events faster than
// the loop handles them must not grow the program without end: once the
// queue is full, the oldest device event gives way. Nothing else is ever
// dropped, so the state the device reports stays whole.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "common/clock.h"
#include "ports/gatt_central.h"

namespace kc::firmware {
struct UpdateRequest;  // start or cancel of a firmware update, defined by the firmware module
}

namespace kc::ble {

struct StatusBytes {
    ports::Bytes bytes;
};
struct EventBytes {
    ports::Bytes bytes;
};
struct KeyClickCommand {
    std::string command;
};
struct SettingsBytes {
    ports::Bytes bytes;
};
struct SetSetting {
    std::string key;
    std::int32_t value = 0;
};
struct UpdateBytes {
    ports::Bytes bytes;
};
struct UpdateRequestMessage {
    std::shared_ptr<const firmware::UpdateRequest> request;
};
// The device went away, or only its Companion service did: then `problem` says so.
struct LinkDown {
    std::string problem;
};

// The alternatives stand in the order of their kind numbers 0 to 7.
using LinkMessage = std::variant<StatusBytes, EventBytes, KeyClickCommand, SettingsBytes, SetSetting, UpdateBytes,
                                 UpdateRequestMessage, LinkDown>;

// Messages queued before device events give way.
inline constexpr std::size_t kMaxQueuedMessages = 1024;
// A flood that goes on is reported after this many dropped events.
inline constexpr std::uint64_t kDropReportEvery = 10000;

namespace detail {
struct LinkChannel {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<LinkMessage> messages;
    int senders = 0;
    std::uint64_t droppedEvents = 0;
    std::size_t mostQueued = 0;
    bool receiving = true;
    bool interrupted = false;
};
}  // namespace detail

// One way into a queue; copies count as further senders.
class LinkSender {
public:
    LinkSender(const LinkSender& other);
    LinkSender& operator=(const LinkSender& other);
    ~LinkSender();

    // False once the receiving end is gone.
    bool send(LinkMessage message) const;

private:
    friend class LinkReceiver;
    explicit LinkSender(std::shared_ptr<detail::LinkChannel> channel);
    void release();
    std::shared_ptr<detail::LinkChannel> channel_;
};

enum class ReceiveOutcome { Message, Timeout, NoSenders, Interrupted };

class LinkReceiver {
public:
    LinkReceiver();
    LinkReceiver(const LinkReceiver&) = delete;
    LinkReceiver& operator=(const LinkReceiver&) = delete;
    // Later sends fail and what is still queued is dropped.
    ~LinkReceiver();

    LinkSender sender();

    struct Received {
        ReceiveOutcome outcome = ReceiveOutcome::Timeout;
        std::optional<LinkMessage> message;
    };
    // Waits until a message arrives, `deadline` passes on `clock`, or no
    // sender is left (and nothing is queued).
    Received receive(Clock& clock, TimePoint deadline);
    // Takes a queued message without waiting.
    std::optional<LinkMessage> tryReceive();
    // Makes the current and every later receive return Interrupted.
    void interrupt();

    // Events dropped since the last report, once there is something to
    // report: when the queue has run empty, or after every kDropReportEvery
    // drops of a flood that goes on. 0 otherwise.
    std::uint64_t takeDropReport();
    // The longest the queue has been.
    std::size_t mostQueued() const;

private:
    std::shared_ptr<detail::LinkChannel> channel_;
};

}  // namespace kc::ble
