/*
 * Serves an open link on the Bluetooth thread until the device goes away or stop() is called.
 * Notification handlers and the sender slots put messages in the link's queue from outside; the
 * loop takes them one at a time and handle() picks the method for each. What the device reports is
 * decoded here and goes into Kestrov through modify() and modifySettings(), while clicks and
 * setting changes go out as writes. Quiet spells are used to check the connection and, in polling
 * mode, to read the status.
 */
#include "ble/link/device_link.h"
#include "ble/link/link_names.h"
#include "log/log.h"

namespace kc::ble::link {

namespace {

// Each wait starts afresh after a message, so the connected() check and the status poll run only
// once the queue has been quiet for this long.
constexpr Duration kIdleWait = std::chrono::seconds(5);
constexpr Duration kShortWait = std::chrono::seconds(1);

// Takes `a` by value so its battery can be overwritten: two statuses that differ only in 80 and 79
// percent count as the same.
bool sameBesidesBattery(device::Status a, const device::Status& b) {
    a.battery = b.battery;
    return a == b;
}

}  // namespace

void DeviceLink::connectionLoop(Open& link) {
    for (;;) {
        // While update data can go out the loop doesn't block. A queued message comes before the
        // next send, one per pass, so a LinkDown or a click isn't held up until the update is
        // through.
        if (parts_.updates && link.updatesPossible && parts_.updates->canSend()) {
            if (std::optional<LinkMessage> message = link.queue->tryReceive()) {
                if (!handle(link, *message)) return;
                if (parts_.updates) parts_.updates->runTimers();
            } else {
                parts_.updates->sendNext();
            }
            if (stopping()) return;
            continue;
        }

        bool shortWait = link.poll || (parts_.updates && link.updatesPossible && parts_.updates->wantsShortWait());
        TimePoint deadline = parts_.clock.now() + (shortWait ? kShortWait : kIdleWait);
        LinkReceiver::Received received = link.queue->receive(parts_.clock, deadline);
        switch (received.outcome) {
            case ReceiveOutcome::Message:
                if (!handle(link, *received.message)) return;
                break;
            case ReceiveOutcome::Timeout: {
                auto connected = link.device->connected();
                // A failed query counts as a disconnect. link.ended stays a success, so close()
                // logs no problem.
                if (!connected || !*connected) return;
                if (link.poll) {
                    auto bytes = read(*link.poll);
                    // A failed poll only logs; the next quiet second tries again.
                    if (bytes)
                        handleStatus(link, *bytes);
                    else
                        log::warn(log::target::bleLink, "reading Kestrov status: " + bytes.error().message);
                }
                break;
            }
            case ReceiveOutcome::NoSenders:
            case ReceiveOutcome::Interrupted: return;
        }
        // Reached after a message as well as after a timeout, so steady traffic can't hold the
        // update timers back.
        if (parts_.updates && link.updatesPossible) parts_.updates->runTimers();
        if (stopping()) return;
    }
}

bool DeviceLink::handle(Open& link, LinkMessage& message) {
    if (std::uint64_t dropped = link.queue->takeDropReport())
        log::warn(log::target::bleLink, "Kestrov sends events faster than they can be handled: dropped the oldest " +
                                            std::to_string(dropped));
    std::size_t most = link.queue->mostQueued();
    // The separate load and store are enough because only this thread writes the value; it is
    // atomic for callers of mostQueued() on other threads.
    if (most > mostQueued_.load()) mostQueued_ = most;
    if (auto* status = std::get_if<StatusBytes>(&message))
        handleStatus(link, status->bytes);
    else if (auto* event = std::get_if<EventBytes>(&message))
        handleEvent(event->bytes);
    else if (auto* click = std::get_if<KeyClickCommand>(&message))
        handleKeyClick(link, click->command);
    else if (auto* settings = std::get_if<SettingsBytes>(&message))
        handleSettingsChange(settings->bytes);
    else if (auto* set = std::get_if<SetSetting>(&message))
        handleSetSetting(link, *set);
    else if (auto* update = std::get_if<UpdateBytes>(&message)) {
        // The handler for these bytes is put on before it is known whether updates are possible,
        // so bytes can arrive on a link that can't use them; they are dropped.
        if (parts_.updates && link.updatesPossible) parts_.updates->handleBytes(update->bytes);
    } else if (auto* request = std::get_if<UpdateRequestMessage>(&message)) {
        if (parts_.updates && link.updatesPossible) parts_.updates->handleRequest(request->request);
    } else if (auto* down = std::get_if<LinkDown>(&message)) {
        // A service goes with the device when it disconnects: that is no news.
        auto connected = link.device->connected();
        // An empty problem is a plain disconnect. A removed service is a failure only while the
        // device is still connected; open() then returns it and close() logs it.
        if (!down->problem.empty() && connected && *connected) link.ended = failure(down->problem);
        return false;
    }
    return true;
}

void DeviceLink::handleStatus(Open& link, const ports::Bytes& bytes) {
    auto status = json::read<device::Status>(text(bytes));
    if (!status) {
        log::warn(log::target::bleLink, "bad status from Kestrov: " + status.error().message);
        return;
    }
    // Must run before lastStatus is replaced. A draining battery alone writes no log line, yet
    // still reaches the state below.
    if (!sameBesidesBattery(*status, link.lastStatus)) logStatus(*status);
    link.lastStatus = *status;
    parts_.kestrov.modify([&](DeviceState& state) { state.status = *status; });
}

void DeviceLink::handleEvent(const ports::Bytes& bytes) {
    auto event = json::read<DeviceEvent>(text(bytes));
    if (!event) {
        log::warn(log::target::bleLink, "bad event from Kestrov: " + event.error().message);
        return;
    }
    if (event->type == "gesture") {
        std::string name = event->name.value_or("");
        log::info(log::target::ble, "Kestrov head gesture: " + name);
        // Other gesture names show no feedback, but are still recorded and sent out below.
        if (name == "wake")
            showFeedback(feedback::FeedbackKind::Gesture, "Head shake: wake up");
        else if (name == "sleep")
            showFeedback(feedback::FeedbackKind::Gesture, "Head shake: sleep");
        else if (name == "center")
            showFeedback(feedback::FeedbackKind::Gesture, "Nod: center");
    } else if (event->type == "voice") {
        log::info(log::target::ble, "Kestrov voice command: " + event->text.value_or(""));
        if (event->text && !event->text->empty())
            showFeedback(feedback::FeedbackKind::Voice, "\u201C" + *event->text + "\u201D");
    } else {
        log::info(log::target::ble, "Kestrov event: " + event->type);
    }
    // The state is updated first, so whoever gets "kestrov:event" and then asks for the state
    // finds this event in it.
    parts_.kestrov.modify([&](DeviceState& state) { state.lastEvent = *event; });
    parts_.kestrov.events().emitAll("kestrov:event", toJson(*event));
}

void DeviceLink::handleKeyClick(Open& link, const std::string& command) {
    if (!link.command) return;
    // Sent without a response, so a success here doesn't show that the device received the click.
    kc::Status written = write(*link.command, commandMessage(command), ports::WriteKind::WithoutResponse);
    if (!written) log::warn(log::target::bleLink, "sending " + command + " to Kestrov: " + written.error().message);
}

void DeviceLink::handleSettingsChange(const ports::Bytes& bytes) {
    auto changed = readSettingValues(text(bytes));
    if (!changed) {
        log::warn(log::target::bleLink, "bad settings from Kestrov: " + changed.error().message);
        return;
    }
    log::info(log::target::bleLink, "Kestrov settings changed: " + describeValues(*changed));
    parts_.kestrov.modifySettings([&](DeviceSettings& settings) {
        // Merges instead of replacing, since a notification may name only some keys: a=1, b=2
        // changed by b=5 becomes a=1, b=5.
        for (const auto& [key, value] : *changed) settings.values[key] = value;
    });
}

void DeviceLink::handleSetSetting(Open& link, const SetSetting& request) {
    if (!link.settings) return;
    // Waits for the device's response, so the read further down comes after the device has
    // answered the write.
    kc::Status written =
        write(*link.settings, setSettingMessage(request.key, request.value), ports::WriteKind::WithResponse);
    if (!written) {
        log::warn(log::target::bleLink, "changing Kestrov setting " + request.key + ": " + written.error().message);
        return;
    }
    if (link.settingsNotified) return;
    // Read back what the device now holds, as its notification would have said.
    auto bytes = read(*link.settings);
    if (!bytes) {
        log::warn(log::target::bleLink, "reading Kestrov's settings back: " + bytes.error().message);
        return;
    }
    handleSettingsChange(*bytes);
}

void DeviceLink::showFeedback(feedback::FeedbackKind kind, std::string label) {
    if (parts_.feedback) parts_.feedback->showFeedback(kind, std::move(label));
}

}  // namespace kc::ble::link
