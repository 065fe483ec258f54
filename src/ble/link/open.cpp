/*
 * Opens the Companion service of a found device, keeps the link for as long as it lasts and takes
 * it down again. open() collects the characteristics, checks the protocol, lets setUp() connect
 * the handlers and sender slots to a new queue, turns on notifications, announces the device as
 * connected and then stays in the connection loop. Its result goes to close(), which undoes the
 * setup, closes the handles and decides from the last announced state whether the attempt got
 * through. The order matters: handlers come before notifications, and the queue goes last.
 */
#include "ble/link/device_link.h"
#include "ble/link/link_names.h"
#include "log/log.h"

namespace kc::ble::link {

namespace {

constexpr Duration kIncompatibleCheck = std::chrono::seconds(5);
constexpr const char* kServiceGone = "the Companion service went away while the device stayed connected";

// Names the device in the decoder's message, because the error travels from open() to the warning
// in close(), where its origin no longer shows.
template <class T>
Result<T> decodeJson(const ports::Bytes& bytes) {
    auto decoded = json::read<T>(text(bytes));
    if (!decoded) return Error{"bad JSON from Kestrov: " + decoded.error().message};
    return decoded;
}

// A value-changed handler: copies the bytes and queues them as one message.
template <class Message>
std::function<void(ports::Bytes)> queueAs(const LinkSender& sender) {
    // Runs on whatever thread the platform calls it from, so it only queues; decoding is left to
    // the Bluetooth thread. The sender is captured by value and doesn't depend on setUp()'s local
    // one.
    return [sender](ports::Bytes bytes) { sender.send(Message{std::move(bytes)}); };
}

}  // namespace

// Blocks for the whole life of the link. Success means a plain disconnect, a stop or an
// incompatible device. An early error return leaves the link half set up, so the caller must run
// close() or undo() after every result.
kc::Status DeviceLink::open(Open& link) {
    auto named = link.device->name();
    link.name = named ? *named : std::string();

    // Without any one of these three the open fails; the four looked up after them only switch
    // features off.
    Characteristic* required[] = {&link.info, &link.status, &link.events};
    std::string_view requiredIds[] = {uuid::info, uuid::status, uuid::event};
    for (std::size_t i = 0; i < std::size(required); ++i) {
        auto found = getCharacteristic(*link.service, requiredIds[i]);
        if (!found) return found.error();
        *required[i] = *found;
    }
    // A lookup error counts the same as a missing characteristic: null.
    auto optional = [&](std::string_view id) -> Characteristic {
        auto found = getCharacteristic(*link.service, id);
        return found ? *found : nullptr;
    };
    link.command = optional(uuid::command);
    link.settings = optional(uuid::settings);
    link.descriptor = optional(uuid::descriptor);
    link.update = optional(uuid::update);
    // Settings need both characteristics, values and descriptors. With only one of them both are
    // dropped, so later code need test link.settings alone.
    if (!link.settings || !link.descriptor) {
        link.settings.reset();
        link.descriptor.reset();
    }

    auto infoBytes = read(*link.info);
    if (!infoBytes) return infoBytes.error();
    auto info = decodeJson<Info>(*infoBytes);
    if (!info) return info.error();
    log::info(log::target::bleLink, "connected to " + link.name + ": firmware " + info->firmware + ", protocol " +
                                        std::to_string(info->protocol) + ", device Id " + info->id);

    // The match must be exact, so a newer protocol is refused just like an older one. This is
    // settled before setUp(), so an incompatible device gets no queue, handlers or sender slots.
    if (info->protocol != kProtocol) {
        log::warn(log::target::bleLink, "Kestrov speaks protocol " + std::to_string(info->protocol) + ", this app " +
                                            std::to_string(kProtocol));
        parts_.kestrov.modify([&](DeviceState& state) {
            state = DeviceState{};
            state.name = link.name;
            state.info = *info;
            state.connection = ConnectionState::Incompatible;
        });
        watchIncompatible(link);
        // Success, so that close() logs no problem. The Incompatible state already set makes it
        // count the device as reached.
        return success();
    }

    // The handlers must be in place before notifications are turned on, or the first values would
    // have nowhere to go.
    if (kc::Status set = setUp(link); !set) return set;

    // Polling mode ends the notifications step at the first failure, so
    // events are never half on.
    for (const Characteristic& characteristic : {link.status, link.events}) {
        kc::Status enabled = enableNotifications(*characteristic);
        if (!enabled) {
            log::warn(log::target::bleLink,
                      "can't turn on Kestrov notifications (" + enabled.error().message +
                          "): reading the status every second instead, without voice commands and gestures");
            link.poll = link.status;
            break;
        }
    }

    std::optional<UpdateTargetSummary> target;
    if (link.update && parts_.updates) {
        kc::Status enabled = enableNotifications(*link.update);
        // A failed enable is passed on as the read's result, so both failures end in the one
        // warning below.
        Result<UpdateTargetSummary> read =
            enabled ? parts_.updates->readTarget(*link.update) : Result<UpdateTargetSummary>(enabled.error());
        if (read) {
            target = *read;
            link.updatesPossible = true;
            log::info(log::target::bleLink, link.name + " takes firmware updates: runs from " + read->slot +
                                                (read->trial ? " (new firmware on trial)" : ""));
            // Set only once the target is read, so no update request can enter the queue of a link
            // that can't serve it.
            parts_.kestrov.updateRequests().set(UpdateRequestSink(link.queue->sender()));
        } else {
            log::warn(log::target::bleLink, "can't open Kestrov's Update characteristic: " + read.error().message);
        }
    }
    if (!link.updatesPossible)
        log::info(log::target::bleLink, link.name + " takes no firmware updates over Bluetooth (firmware before them)");

    // Read after notifications are on: a change that comes later waits in the queue and is handled
    // after this first status, not lost between the two.
    auto statusBytes = read(*link.status);
    if (!statusBytes) return statusBytes.error();
    auto status = decodeJson<device::Status>(*statusBytes);
    if (!status) return status.error();
    logStatus(*status);
    link.lastStatus = *status;

    parts_.kestrov.modify([&](DeviceState& state) {
        state = DeviceState{};
        state.name = link.name;
        state.info = *info;
        state.status = *status;
        // updatesPossible is set only together with `target`, so the optional holds a value here.
        if (link.updatesPossible) state.slot = target->slot;
        state.commands = link.command != nullptr;
        state.updates = link.updatesPossible;
        state.connection = ConnectionState::Connected;
    });
    if (parts_.updates) {
        parts_.updates->useDevice(link.device);
        // Called for a link without updates too, with a null characteristic and an empty target.
        parts_.updates->linkOpened(link.updatesPossible ? link.update : nullptr, parts_.kestrov.state(), target);
    }

    // Comes after Connected is announced, so the device shows as connected before its settings are
    // loaded.
    if (link.settings) loadSettings(link);
    connectionLoop(link);
    return link.ended;
}

// Open steps 6 to 10: the queue, the handlers and the sender slots.
kc::Status DeviceLink::setUp(Open& link) {
    link.queue = std::make_unique<LinkReceiver>();
    {
        std::lock_guard lock(pause_->mutex);
        pause_->current = link.queue.get();
        // stop() interrupts only the queue registered at that moment. If it ran before the
        // registration above, this line passes the interrupt on; the shared mutex leaves no gap
        // between the two cases.
        if (stopping()) link.queue->interrupt();
    }
    LinkSender sender = link.queue->sender();

    auto statusToken = link.status->addValueChangedHandler(queueAs<StatusBytes>(sender));
    if (!statusToken) return failure(statusToken.error().describe());
    // Each token is stored as soon as it is given, so when a later step fails undo() can remove
    // exactly the handlers already added.
    link.statusToken = *statusToken;
    auto eventToken = link.events->addValueChangedHandler(queueAs<EventBytes>(sender));
    if (!eventToken) return failure(eventToken.error().describe());
    link.eventToken = *eventToken;

    if (link.settings) {
        // From here a setting change can be sent; it waits in the queue until the connection loop
        // starts.
        parts_.kestrov.settingsChanges().set(SettingsSink(sender));
        auto token = link.settings->addValueChangedHandler(queueAs<SettingsBytes>(sender));
        if (!token) return failure(token.error().describe());
        link.settingsToken = *token;
    } else {
        log::info(log::target::bleLink,
                  link.name + " has no settings for the app (firmware before the Kestrov settings page)");
    }

    if (link.command) {
        log::info(log::target::bleLink, link.name + " takes commands (Key clicks)");
        parts_.kestrov.keyClicks().set(KeyClickSink(sender));
    } else {
        log::info(log::target::bleLink, link.name + " takes no commands (firmware before Key clicks)");
    }

    if (link.update && parts_.updates) {
        auto token = link.update->addValueChangedHandler(queueAs<UpdateBytes>(sender));
        if (!token) return failure(token.error().describe());
        link.updateToken = *token;
    }

    auto connectionToken = link.device->addConnectionHandler([sender](bool connected) {
        // Only the loss of the connection matters here. LinkDown without a text marks it as a
        // plain disconnect.
        if (!connected) sender.send(LinkDown{});
    });
    if (!connectionToken) return failure(connectionToken.error().describe());
    link.connectionToken = *connectionToken;

    // A device that restarts its GATT server stays connected; the service
    // this link holds is gone for good and the new one has to be opened.
    auto serviceToken = link.service->addRemovedHandler([sender] { sender.send(LinkDown{kServiceGone}); });
    if (!serviceToken) return failure(serviceToken.error().describe());
    link.serviceToken = *serviceToken;
    return success();
}

// Holds an incompatible device until it disconnects or stop() is called, so the search doesn't
// reopen it on each pass. There is no queue to wait on, hence pause(). run() can't reach its own
// runDeadlines() call meanwhile, so it is made here.
void DeviceLink::watchIncompatible(Open& link) {
    while (pause(kIncompatibleCheck)) {
        if (parts_.updates) parts_.updates->runDeadlines();
        auto connected = link.device->connected();
        if (!connected || !*connected) return;
    }
}

// Works on a link set up to any point, even one without a queue, because each step tests what is
// there. The slots are cleared first so nothing new comes in, and the queue is destroyed last.
void DeviceLink::undo(Open& link) {
    parts_.kestrov.keyClicks().clear();
    parts_.kestrov.settingsChanges().clear();
    parts_.kestrov.updateRequests().clear();
    // The queue exists once setUp() has begun, so linkEnded() can also follow an open that failed
    // before linkOpened().
    if (link.queue && parts_.updates) parts_.updates->linkEnded();

    if (link.updateToken) link.update->removeValueChangedHandler(*link.updateToken);
    if (link.statusToken) link.status->removeValueChangedHandler(*link.statusToken);
    if (link.eventToken) link.events->removeValueChangedHandler(*link.eventToken);
    if (link.settingsToken) link.settings->removeValueChangedHandler(*link.settingsToken);
    if (link.connectionToken) link.device->removeConnectionHandler(*link.connectionToken);
    if (link.serviceToken) link.service->removeRemovedHandler(*link.serviceToken);
    link.updateToken.reset();
    link.statusToken.reset();
    link.eventToken.reset();
    link.settingsToken.reset();
    link.connectionToken.reset();
    link.serviceToken.reset();

    {
        std::lock_guard lock(pause_->mutex);
        // Must come before the queue is destroyed: stop() calls interrupt() through this pointer
        // from another thread.
        pause_->current = nullptr;
    }
    link.queue.reset();
}

void DeviceLink::close(Open& link, const kc::Status& outcome) {
    undo(link);

    // Asked before the device is closed; the name is needed for the pairing hint below.
    auto named = link.device->name();
    std::string name = named ? *named : std::string();
    link.service->close();
    link.device->close();

    // Must be read before reset(), which puts the state back to searching.
    ConnectionState was = parts_.kestrov.state().connection;
    bool reached = was == ConnectionState::Connected || was == ConnectionState::Incompatible;
    // Counts failed opens in a row. Passes that find nothing leave the count alone; only a link
    // that got as far as Connected or Incompatible clears it.
    failedOpens_ = reached ? 0 : failedOpens_ + 1;

    if (!outcome) {
        const std::string& problem = outcome.error().message;
        // An open that keeps failing with the same text is logged once; the failure of a link that
        // had been up is logged each time.
        if (reached || problem != lastProblem_) log::warn(log::target::bleLink, "Kestrov link: " + problem);
        lastProblem_ = problem;
    } else {
        lastProblem_.clear();
    }

    parts_.kestrov.reset();

    // With == the hint is logged once, at the third failure in a row, while >= below keeps
    // NeedsPairing showing at the fourth and later ones.
    if (failedOpens_ == 3)
        log::warn(log::target::bleLink,
                  name + " is connected but its Companion service won't open: " + parts_.words.bluetoothStack +
                      " still has the old service list, remove Kestrov and pair it again");
    if (failedOpens_ >= 3) {
        parts_.kestrov.modify([&](DeviceState& state) {
            state = DeviceState{};
            state.name = name;
            state.connection = ConnectionState::NeedsPairing;
        });
    } else if (reached) {
        log::info(log::target::bleLink, "Kestrov disconnected, looking again");
    }
}

}  // namespace kc::ble::link
