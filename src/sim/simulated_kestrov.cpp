/*
 * Plays a GATT peripheral in memory. Each operation checks the switched-on faults and changes the
 * state under one mutex, gathering the handler calls that result in an Outbox. The Outbox goes to
 * deliver() after the mutex is released, so that a handler can call back into the device. The
 * calls then run on the Notifier's thread in the order they were posted, or inside the caller when
 * notifyInline is set. Completion of writes without response is tracked in InFlight under its own
 * lock, and the content of Update traffic is left to the attached UpdatePeer, which is called
 * outside the mutex.
 */
#include "sim/simulated_kestrov.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <thread>

#include "device/companion_service.h"
#include "json/write.h"

namespace kc::sim {

namespace uuid = device::uuid;
using ports::Bytes;
using ports::GattFailure;

namespace {

constexpr Duration kEventEvery = std::chrono::seconds(4);
constexpr Duration kBatteryEvery = std::chrono::seconds(30);

// A null text or name becomes an absent optional in the event. An empty string stays a present,
// empty text, as in the fifth step below.
struct DemoEvent {
    const char* type;
    const char* text;
    const char* name;
};
// One round of what a wearer does: wake up, talk to it, nod, doze off.
const DemoEvent kDemo[] = {
    {"gesture", nullptr, "wake"},
    {"voice", "scroll down", nullptr},
    {"gesture", nullptr, "center"},
    {"voice", "open mail", nullptr},
    {"voice", "", nullptr},
    {"gesture", nullptr, "tilt"},
    {"voice", "double click", nullptr},
    {"gesture", nullptr, "sleep"},
};

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Lower-cases a UUID so that lookups and comparisons ignore the case of its hex digits. The cast
// to unsigned char matters because std::tolower is undefined for negative values.
std::string key(const std::string& uuid) {
    std::string out = uuid;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The count n and the index i come from the caller rather than from the schema, which lets read()
// report wrong ones when a fault asks for it.
json::Sorted settingJson(const ble::SettingInfo& info, std::uint32_t n, std::uint32_t i) {
    json::Sorted out;
    out["n"] = n;
    out["i"] = i;
    out["key"] = info.key;
    out["group"] = info.group;
    out["title"] = info.title;
    out["kind"] = info.kind;
    out["default"] = info.defaultValue;
    out["min"] = info.min;
    out["max"] = info.max;
    out["step"] = info.step;
    // From here on, fields that are zero or empty are left out, so a missing field stands for that
    // value.
    if (info.decimals) out["decimals"] = info.decimals;
    if (!info.unit.empty()) out["unit"] = info.unit;
    if (!info.zero.empty()) out["zero"] = info.zero;
    if (!info.format.empty()) out["format"] = info.format;
    if (!info.choices.empty()) out["choices"] = info.choices;
    if (info.shownIf) out["shownIf"] = {{"k", info.shownIf->k}, {"v", info.shownIf->v}};
    if (!info.detail.empty()) out["detail"] = info.detail;
    return out;
}

template <class T>
void keepLast(std::deque<T>& log, T entry) {
    // The entry goes in before the length is tested, so the log holds kLogLength entries at most:
    // the 257th pushes out the first.
    log.push_back(std::move(entry));
    if (log.size() > SimulatedKestrov::kLogLength) log.pop_front();
}

// The default rule, consulted when neither onlyWriteKind nor anyWriteKind decides. Update takes
// both kinds, and an id not named here takes none.
bool takesWrite(const std::string& id, ports::WriteKind kind) {
    if (id == uuid::command) return kind == ports::WriteKind::WithoutResponse;
    if (id == uuid::settings || id == uuid::descriptor) return kind == ports::WriteKind::WithResponse;
    return id == uuid::update;
}

}  // namespace

// The device's own thread: makes the notifications and link reports, in the
// order they were made, outside every caller's read or write.
class SimulatedKestrov::Notifier {
public:
    Notifier() : thread_([this] { run(); }) {}
    // Calls still queued are discarded, while one already running is finished, because join()
    // waits for it.
    ~Notifier() {
        {
            // stop_ is set under the lock so that the thread cannot miss it between testing its
            // condition and going to sleep.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Moves the calls into the queue and leaves the caller's Outbox empty. They are counted when
    // queued, not when run, so made() can be ahead of what was delivered. Dropping a link with two
    // connection handlers and an update peer adds 4: the release of held writes, two handlers and
    // the peer.
    void post(Outbox& calls) {
        {
            std::lock_guard lock(mutex_);
            made_ += calls.size();
            for (auto& call : calls) queue_.push_back(std::move(call));
        }
        calls.clear();
        wake_.notify_all();
    }
    // Must not be called from inside a delivered call: busy_ stays true until that call returns,
    // so the wait would not end.
    void flush() {
        std::unique_lock lock(mutex_);
        // An empty queue is not enough, since the last call may have been taken off it and still
        // be running.
        idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
    }
    std::uint64_t made() const {
        std::lock_guard lock(mutex_);
        return made_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            // Tested before the queue is touched, so stopping wins over calls that are waiting.
            if (stop_) return;
            auto call = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            // The call runs unlocked because it may itself cause another post(), which takes this
            // mutex. busy_ covers the gap for flush().
            lock.unlock();
            call();
            lock.lock();
            busy_ = false;
            if (queue_.empty()) idle_.notify_all();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> queue_;
    std::uint64_t made_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    // Declared last because members are initialised in this order: run() starts at once and uses
    // the mutex, the queue and the flags.
    std::thread thread_;
};

// Writes without response that the device took and the link has not yet
// seen complete.
class SimulatedKestrov::InFlight {
public:
    // Shared by the held queue and the pending write given to the caller. It counts as complete
    // once it is released and the clock has reached `at`; the default, the earliest time there is,
    // adds no delay.
    struct Write {
        bool released = false;
        ports::GattStatus status = Ok{};
        TimePoint at = TimePoint::min();
    };

    // Without hold the write is released from the start and does not enter the queue, so it does
    // not count towards `most` either.
    std::shared_ptr<Write> take(ports::GattStatus status, TimePoint at, bool hold) {
        auto write = std::make_shared<Write>();
        write->status = std::move(status);
        write->at = at;
        std::lock_guard lock(mutex);
        write->released = !hold;
        if (hold) {
            held.push_back(write);
            most = std::max(most, held.size());
        }
        return write;
    }
    // Releases the oldest writes first and stops early when the queue runs out, so SIZE_MAX means
    // all of them. With three held, a count of 2 leaves the newest. A failure replaces the status
    // a write was to complete with; without one, the status given to take() stands.
    void release(std::size_t count, std::optional<GattFailure> failure) {
        {
            std::lock_guard lock(mutex);
            for (; count > 0 && !held.empty(); --count) {
                held.front()->released = true;
                if (failure) held.front()->status = *failure;
                held.pop_front();
            }
        }
        // Wakes every waiter, because they share one condition and each has to check its own
        // write.
        done.notify_all();
    }

    mutable std::mutex mutex;
    std::condition_variable done;
    std::deque<std::shared_ptr<Write>> held;
    std::size_t most = 0;
};

namespace {

class SimPendingWrite final : public firmware::PendingWrite {
public:
    SimPendingWrite(std::function<bool()> finished, std::function<ports::GattStatus()> wait)
        : finished_(std::move(finished)), wait_(std::move(wait)) {}
    bool finished() const override { return finished_(); }
    ports::GattStatus wait() override { return wait_(); }

private:
    std::function<bool()> finished_;
    std::function<ports::GattStatus()> wait_;
};

}  // namespace

SimulatedKestrov::SimulatedKestrov(Clock& clock, std::string name, std::string statusWord)
    : clock_(clock),
      statusWord_(std::move(statusWord)),
      name_(std::move(name)),
      schema_(settingsSchema()),
      inFlight_(std::make_shared<InFlight>()),
      notifier_(std::make_unique<Notifier>()) {
    status_ = {87, false, "ready", "head", "on", false, false};
    // Gives each setting in the schema a value, so a read of Settings lists them all before
    // anything was written.
    for (const auto& item : schema_) values_[item.key] = item.defaultValue;
}

// Releasing the held writes first wakes threads blocked in wait(), which then get "unreachable".
// The notifier is stopped next, while the other members still exist for a handler that is in the
// middle of calling the device.
SimulatedKestrov::~SimulatedKestrov() {
    inFlight_->release(SIZE_MAX, statusFailure(ports::gatt_status::unreachable));
    notifier_.reset();
}

// Call it without holding mutex_: it takes the mutex itself, and in the inline form the handlers
// run right here and may call the device again. The Outbox is empty afterwards in both forms.
void SimulatedKestrov::deliver(Outbox& out) {
    if (out.empty()) return;
    bool inline_;
    {
        std::lock_guard lock(mutex_);
        inline_ = faults_.notifyInline;
    }
    if (!inline_) return notifier_->post(out);
    for (auto& call : out) call();
    out.clear();
}

void SimulatedKestrov::flush() { notifier_->flush(); }

std::uint64_t SimulatedKestrov::notificationsMade() const { return notifier_->made(); }

std::size_t SimulatedKestrov::writesInFlight() const {
    std::lock_guard lock(inFlight_->mutex);
    return inFlight_->held.size();
}

std::size_t SimulatedKestrov::mostWritesInFlight() const {
    std::lock_guard lock(inFlight_->mutex);
    return inFlight_->most;
}

void SimulatedKestrov::releaseWrites(std::size_t count) { inFlight_->release(count, std::nullopt); }

// A dropped link outranks the once-fault, which outranks failMtu, and the configured MTU is the
// answer when none of them applies.
ports::GattResult<std::uint16_t> SimulatedKestrov::mtu() {
    Outbox out;
    ports::GattResult<std::uint16_t> result = std::uint16_t{0};
    {
        std::lock_guard lock(mutex_);
        if (!connected_)
            result = statusFailure(ports::gatt_status::unreachable);
        else if (auto failure = takeOnce(out, SimOp::Mtu, {}, {}))
            result = *failure;
        else if (faults_.failMtu)
            result = *faults_.failMtu;
        else
            result = faults_.mtu;
    }
    deliver(out);
    return result;
}

// Reads faults_, so the caller must hold mutex_. An onlyWriteKind entry for the characteristic
// decides by itself, even when anyWriteKind is set.
ports::GattStatus SimulatedKestrov::checkWrite(const std::string& id, const Bytes& value, ports::WriteKind kind) const {
    if (auto only = faults_.onlyWriteKind.find(id); only != faults_.onlyWriteKind.end()) {
        if (kind != only->second) return statusFailure(ports::gatt_status::protocolError);
    } else if (!faults_.anyWriteKind && !takesWrite(id, kind)) {
        return statusFailure(ports::gatt_status::protocolError);
    }
    // The 3 bytes are the ATT header of a write. With an MTU of 247, a value of 244 bytes passes
    // and one of 245 is refused. Writes with response have no length limit here.
    if (kind == ports::WriteKind::WithoutResponse && value.size() + 3 > faults_.mtu)
        return statusFailure(ports::gatt_status::protocolError);
    return Ok{};
}

// Works in two steps: the device first takes or refuses the write, then its completion is decided.
// A refused write returns its error at once and does not become a pending one. For characteristics
// other than Update the effect happens in write(), so a setting is already changed while its write
// is still held.
ports::GattResult<std::shared_ptr<firmware::PendingWrite>> SimulatedKestrov::writeQueued(const std::string& uuid,
                                                                                         const Bytes& value) {
    const std::string id = key(uuid);
    TimePoint at = TimePoint::min();
    if (id == uuid::update) {
        Outbox out;
        ports::GattStatus ok = Ok{};
        std::shared_ptr<UpdatePeer> update;
        {
            std::lock_guard lock(mutex_);
            ok = checkLocked(out, SimOp::Write, id);
            if (ok)
                if (auto failure = takeOnce(out, SimOp::Write, id, value)) ok = *failure;
            if (ok) ok = checkWrite(id, value, ports::WriteKind::WithoutResponse);
            // Copied under the lock and used after it, because the peer may answer with a
            // notification, and that takes mutex_ again.
            update = update_;
        }
        deliver(out);
        if (!ok) return ok.error();
        if (!update) return statusFailure(ports::gatt_status::protocolError);
        auto carried = update->writeWithoutResponse(value);
        if (!carried) return carried.error();
        // The time at which the peer says the link has carried the write; the pending write is not
        // finished before it.
        at = *carried;
    } else {
        ports::GattStatus ok = write(uuid, value, ports::WriteKind::WithoutResponse);
        if (!ok) return ok.error();
    }
    ports::GattStatus completes = Ok{};
    bool hold = false;
    Outbox dropped;
    {
        // Locked anew because write() above takes the same mutex itself.
        std::lock_guard lock(mutex_);
        if (auto found = faults_.failWriteCompletion.find(id); found != faults_.failWriteCompletion.end())
            completes = found->second;
        // Asks with completion set, so it matches only a once-fault marked atCompletion, and its
        // failure overrides one from failWriteCompletion.
        if (auto failure = takeOnce(dropped, SimOp::Write, id, value, true)) completes = *failure;
        hold = faults_.holdWrites;
    }
    deliver(dropped);
    auto write = inFlight_->take(std::move(completes), at, hold);
    auto flight = inFlight_;
    Clock& clock = clock_;
    // Both closures share ownership of the InFlight and the record, so they do not need the device
    // to exist. The clock is held by reference and must outlive the pending write.
    auto finished = [flight, write, &clock] {
        std::lock_guard lock(flight->mutex);
        return write->released && clock.now() >= write->at;
    };
    auto wait = [flight, write, &clock]() -> ports::GattStatus {
        std::unique_lock lock(flight->mutex);
        // The release comes first and the time second. A write held until after its time completes
        // as soon as it is released; one released early still waits for the clock.
        flight->done.wait(lock, [&] { return write->released; });
        while (clock.now() < write->at) clock.waitUntil(flight->done, lock, write->at);
        // Read after the release, since releasing with a failure replaces the status.
        return write->status;
    };
    return std::shared_ptr<firmware::PendingWrite>(std::make_shared<SimPendingWrite>(finished, wait));
}

std::string SimulatedKestrov::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void SimulatedKestrov::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

void SimulatedKestrov::setFirmware(std::string version) {
    std::lock_guard lock(mutex_);
    firmware_ = std::move(version);
}

void SimulatedKestrov::setFaults(SimFaults faults) {
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
}

SimFaults SimulatedKestrov::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

void SimulatedKestrov::attachUpdatePeer(const std::shared_ptr<UpdatePeer>& peer) {
    {
        std::lock_guard lock(mutex_);
        update_ = peer;
    }
    // Called without mutex_, so the peer may notify from within attach(). The callback keeps a
    // plain pointer to the device, so the peer may use it only while the device exists.
    peer->attach([this](const Bytes& bytes) {
        Outbox out;
        {
            std::lock_guard lock(mutex_);
            notify(out, std::string(uuid::update), bytes);
        }
        deliver(out);
    });
}

bool SimulatedKestrov::connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

void SimulatedKestrov::disconnect() {
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        dropLink(out);
    }
    deliver(out);
}

// Needs mutex_ held. The order of the calls is fixed: held writes fail, then the connection
// handlers hear of it, then the update peer. On a link that is already down it adds nothing, so a
// drop is reported once.
void SimulatedKestrov::dropLink(Outbox& out) {
    if (!connected_) return;
    connected_ = false;
    notifying_.clear();  // a new connection starts with notifications off
    // Writes still in flight fail with the link.
    out.push_back([flight = inFlight_, gone = statusFailure(ports::gatt_status::unreachable)] {
        flight->release(SIZE_MAX, gone);
    });
    for (const auto& [token, handler] : connectionHandlers_) out.push_back([handler = handler] { handler(false); });
    if (update_) out.push_back([peer = update_] { peer->linkDropped(); });
}

// Handlers stay registered across a drop, but notifications were switched off by it, so value
// handlers hear nothing until enableNotifications() is called again.
void SimulatedKestrov::reconnect() {
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        if (connected_) return;
        connected_ = true;
        for (const auto& [token, handler] : connectionHandlers_) out.push_back([handler = handler] { handler(true); });
        if (update_) out.push_back([peer = update_] { peer->linkRestored(); });
    }
    deliver(out);
}

device::Status SimulatedKestrov::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void SimulatedKestrov::setStatus(const device::Status& status) {
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        // Setting an equal status is silent.
        if (status == status_) return;
        status_ = status;
        notifyStatus(out);
    }
    deliver(out);
}

void SimulatedKestrov::sendEvent(std::string type, std::optional<std::string> text, std::optional<std::string> name) {
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        emitEvent(out, std::move(type), std::move(text), std::move(name));
    }
    deliver(out);
}

// Takes the same path as a setting written over the link: the value is brought into range and an
// unknown key is ignored.
void SimulatedKestrov::changeSetting(const std::string& key, std::int32_t value) {
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        applySetting(out, key, value);
    }
    deliver(out);
}

// Skips building a message but not the rules of notify(): the link must be up and notifications
// enabled for this UUID.
void SimulatedKestrov::notifyRaw(const std::string& uuid, const Bytes& bytes) {
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        notify(out, uuid, bytes);
    }
    deliver(out);
}

// Needs mutex_ held. A notification nobody enabled is discarded, not kept for later.
void SimulatedKestrov::notify(Outbox& out, const std::string& uuid, const Bytes& bytes) {
    if (!connected_ || faults_.silent || !notifying_.count(key(uuid))) return;
    // A result here means that this notification is lost, either alone or because the once-fault
    // dropped the link.
    if (takeOnce(out, SimOp::Notify, key(uuid), bytes)) return;
    // Each call carries its own copy of the handler and the bytes, so it stays valid if the
    // handler is removed before it runs.
    for (const auto& [token, entry] : valueHandlers_)
        if (entry.first == key(uuid)) out.push_back([handler = entry.second, bytes] { handler(bytes); });
}

void SimulatedKestrov::notifyStatus(Outbox& out) {
    notify(out, std::string(uuid::status), bytesOf(json::compact(device::toJson(status_))));
}

void SimulatedKestrov::emitEvent(Outbox& out, std::string type, std::optional<std::string> text,
                                 std::optional<std::string> name) {
    // The number is used up even when the event is not delivered, so a listener that was away sees
    // a gap.
    device::DeviceEvent event{nextEvent_++, std::move(type), std::move(text), std::move(name)};
    // A change of state is notified before the event that caused it. Sleep counts only from
    // "ready", wake from every other state; a repeated one sends the event alone.
    if (event.type == "gesture" && event.name == "sleep" && status_.state == "ready") {
        status_.state = "sleeping";
        notifyStatus(out);
    } else if (event.type == "gesture" && event.name == "wake" && status_.state != "ready") {
        status_.state = "ready";
        notifyStatus(out);
    }
    notify(out, std::string(uuid::event), bytesOf(json::compact(device::toJson(event))));
}

// Drag and scroll toggle: two "drag" commands in a row end where they began, with a status
// notification for each.
void SimulatedKestrov::applyCommand(Outbox& out, const std::string& command) {
    if (command == "drag")
        status_.drag = !status_.drag;
    else if (command == "scroll")
        status_.scroll = !status_.scroll;
    else
        return;  // clicks and shortcuts change nothing the link can see
    notifyStatus(out);
}

// The pointer refers into schema_ and is null for an unknown key.
const ble::SettingInfo* SimulatedKestrov::setting(const std::string& key) const {
    for (const auto& item : schema_)
        if (item.key == key) return &item;
    return nullptr;
}

// Needs mutex_ held. Stores the value clamped to the setting's range and notifies what was stored,
// not what was asked. For a choice with 4 entries, writing 9 stores and reports 3; writing 9 again
// changes nothing and is silent unless confirmUnchanged is set.
void SimulatedKestrov::applySetting(Outbox& out, const std::string& key, std::int32_t value) {
    const ble::SettingInfo* info = setting(key);
    if (!info) return;
    std::int32_t max = info->kind == "toggle"   ? 1
                       : info->kind == "choice" ? std::int32_t(info->choices.size()) - 1
                                                : info->max;
    // Toggles and choices start at 0, numbers at their own minimum. A choice without entries would
    // give an upper bound of -1; raising it to 0 keeps the bounds in the order std::clamp
    // requires.
    value = std::clamp(value, info->kind == "number" ? info->min : 0, std::max(max, 0));
    const bool changed = values_[key] != value;
    values_[key] = value;
    if (!changed && !faults_.confirmUnchanged) return;
    json::Sorted note;
    note[key] = value;
    notify(out, std::string(uuid::settings), bytesOf(json::compact(note)));
}

// The first event is due after 4 seconds and the first battery step after 30. Calling it again
// restarts both waits, but the round of events goes on where it was.
void SimulatedKestrov::startDemo() {
    std::lock_guard lock(mutex_);
    demo_ = true;
    nextEventAt_ = clock_.now() + kEventEvery;
    nextBatteryAt_ = clock_.now() + kBatteryEvery;
}

// TimePoint::max() means that nothing is due. The peer is asked outside mutex_, as in runTimers().
TimePoint SimulatedKestrov::nextTimer() const {
    std::shared_ptr<UpdatePeer> update;
    TimePoint next = TimePoint::max();
    {
        std::lock_guard lock(mutex_);
        update = update_;
        if (demo_) next = std::min(nextEventAt_, nextBatteryAt_);
    }
    return update ? std::min(next, update->nextTimer()) : next;
}

// Runs the peer's timers first and without mutex_, since they may send notifications through the
// attached callback. They run even when demo mode is off.
void SimulatedKestrov::runTimers() {
    std::shared_ptr<UpdatePeer> update;
    {
        std::lock_guard lock(mutex_);
        update = update_;
    }
    if (update) update->runTimers();
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        if (!demo_) return;
        TimePoint now = clock_.now();
        // Catches up on each step missed. If the clock jumps 65 seconds after startDemo(), two
        // battery steps run and the next is due at 90; then 16 events follow, two full rounds of
        // the table.
        while (nextBatteryAt_ <= now) {
            nextBatteryAt_ += kBatteryEvery;
            // The due time has already moved on, so silent periods are skipped and not made up for
            // later.
            if (faults_.silent) continue;
            // Charging starts in the step that reaches 15 and stops in the one that reaches 100.
            // Draining from 100 takes 85 steps, 42.5 minutes; charging back takes 43 steps of 2,
            // the last cut short from 99 to 100.
            if (status_.charging) {
                status_.battery = std::min(status_.battery + 2, 100);
                if (status_.battery == 100) status_.charging = false;
            } else {
                status_.battery = std::max(status_.battery - 1, 0);
                if (status_.battery <= 15) status_.charging = true;
            }
            notifyStatus(out);
        }
        while (nextEventAt_ <= now) {
            nextEventAt_ += kEventEvery;
            if (faults_.silent) continue;
            // The counter keeps growing and the remainder wraps it, so the ninth event is the
            // first of the table again.
            const DemoEvent& step = kDemo[demoStep_++ % std::size(kDemo)];
            auto optional = [](const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; };
            emitEvent(out, step.type, optional(step.text), optional(step.name));
        }
    }
    deliver(out);
}

std::vector<std::string> SimulatedKestrov::writes(const std::string& uuid) const {
    std::lock_guard lock(mutex_);
    auto found = writes_.find(key(uuid));
    if (found == writes_.end()) return {};
    return {found->second.begin(), found->second.end()};
}

// Numbering starts at 1, so the next number less one is the count, undelivered events included.
std::uint32_t SimulatedKestrov::eventsSent() const {
    std::lock_guard lock(mutex_);
    return nextEvent_ - 1;
}

// Clears the logged writes and the descriptor indexes asked for. Event numbers, notification
// counts and the peak of held writes carry on.
void SimulatedKestrov::forgetWhatTheLinkDid() {
    std::lock_guard lock(mutex_);
    writes_.clear();
    asked_ = {};
}

std::vector<std::uint32_t> SimulatedKestrov::descriptorsAsked() const {
    std::lock_guard lock(mutex_);
    return {asked_.begin(), asked_.end()};
}

bool SimulatedKestrov::notifying(const std::string& uuid) const {
    std::lock_guard lock(mutex_);
    return notifying_.count(key(uuid)) != 0;
}

int SimulatedKestrov::handlerCount() const {
    std::lock_guard lock(mutex_);
    return int(valueHandlers_.size() + connectionHandlers_.size());
}

bool SimulatedKestrov::hasService() const {
    std::lock_guard lock(mutex_);
    return !faults_.noCompanionService;
}

// Update exists only while a peer is attached. Other UUIDs count as present unless listed as
// missing.
bool SimulatedKestrov::has(const std::string& uuid) const {
    std::lock_guard lock(mutex_);
    if (faults_.missing.count(key(uuid))) return false;
    if (key(uuid) == uuid::update) return update_ != nullptr;
    return true;
}

// Needs mutex_ held. A fault that does not match stays armed for a later operation. One that
// matches is used up, whether it fails the operation or drops the link.
std::optional<GattFailure> SimulatedKestrov::takeOnce(Outbox& out, SimOp op, const std::string& uuid,
                                                      const Bytes& value, bool completion) {
    if (!faults_.once) return std::nullopt;
    const OnceFault& once = *faults_.once;
    if (once.op != op || once.atCompletion != completion) return std::nullopt;
    if (op != SimOp::Mtu && key(once.uuid) != key(uuid)) return std::nullopt;
    if (once.matches && !once.matches(value)) return std::nullopt;
    // Copied before the reset, because `once` refers to the very object the reset destroys.
    std::optional<GattFailure> failure = once.failure;
    faults_.once.reset();
    if (failure) return failure;
    dropLink(out);
    return statusFailure(ports::gatt_status::unreachable);
}

// Needs mutex_ held. The link is checked first, then the faults that drop it, then the failures
// listed by UUID.
ports::GattStatus SimulatedKestrov::checkLocked(Outbox& out, SimOp op, const std::string& uuid) {
    if (!connected_) return statusFailure(ports::gatt_status::unreachable);
    // Writes are left out because a once-fault may match on the value, which is not known here;
    // write() and writeQueued() ask takeOnce() themselves.
    if (op != SimOp::Write)
        if (auto failure = takeOnce(out, op, uuid, {})) return *failure;
    // Unlike the once-fault, this one is not cleared: after a reconnect the same operation drops
    // the link again.
    if (faults_.dropAt && faults_.dropAt->first == op && key(faults_.dropAt->second) == key(uuid)) {
        dropLink(out);
        return statusFailure(ports::gatt_status::unreachable);
    }
    const std::map<std::string, GattFailure>* failures = nullptr;
    switch (op) {
        case SimOp::Read: failures = &faults_.failRead; break;
        case SimOp::Write: failures = &faults_.failWrite; break;
        case SimOp::Subscribe: failures = &faults_.failSubscribe; break;
        case SimOp::GetCharacteristic: failures = &faults_.failGet; break;
        case SimOp::Notify:
        // These have no table of failures, so they return before the lookup below would use a null
        // pointer.
        case SimOp::Mtu: return Ok{};
    }
    if (auto found = failures->find(key(uuid)); found != failures->end()) return found->second;
    return Ok{};
}

ports::GattStatus SimulatedKestrov::check(SimOp op, const std::string& uuid) {
    Outbox out;
    ports::GattStatus result = Ok{};
    {
        std::lock_guard lock(mutex_);
        result = checkLocked(out, op, uuid);
    }
    deliver(out);
    return result;
}

// Bytes from readBytes take the place of the real value, but only after the link and the read
// faults were checked. Update is read from the peer after the mutex is released.
ports::GattResult<Bytes> SimulatedKestrov::read(const std::string& uuid) {
    Outbox out;
    ports::GattResult<Bytes> result = Bytes{};
    std::shared_ptr<UpdatePeer> update;
    {
        std::lock_guard lock(mutex_);
        const std::string id = key(uuid);
        ports::GattStatus ok = checkLocked(out, SimOp::Read, id);
        if (!ok) {
            result = ok.error();
        } else if (auto raw = faults_.readBytes.find(id); raw != faults_.readBytes.end()) {
            result = raw->second;
        } else if (id == uuid::info) {
            json::Sorted info;
            info["protocol"] = faults_.protocol;
            info["firmware"] = firmware_;
            info["id"] = "KV-SIM-0001";
            result = bytesOf(json::compact(info));
        } else if (id == uuid::status) {
            result = bytesOf(json::compact(device::toJson(status_)));
        } else if (id == uuid::settings) {
            json::Sorted values = json::Sorted::object();
            for (const auto& [name, value] : values_) values[name] = value;
            result = bytesOf(json::compact(values));
        } else if (id == uuid::descriptor) {
            // Reading a descriptor takes two steps: a write of {"i": 3} selects the index, and
            // this read answers for it. Before such a write the index is 0.
            std::uint32_t i = askedIndex_;
            std::uint32_t n = faults_.reportedCount.value_or(std::uint32_t(schema_.size()));
            // The remainder keeps an index past the end within the schema: with 12 settings, index
            // 13 gives the second setting but still reports 13.
            const ble::SettingInfo& info = schema_[i % schema_.size()];
            std::uint32_t shown = faults_.wrongIndexAt == i ? i + 1 : i;
            result = bytesOf(json::compact(settingJson(info, n, shown)));
        } else if (id == uuid::update) {
            update = update_;
        } else {
            result = statusFailure(ports::gatt_status::protocolError);
        }
    }
    deliver(out);
    if (update) return update->read();
    return result;
}

// Checks run from the link through the faults to the kind and length, and a write refused there
// leaves no trace in the log. Update data is passed to the peer unlocked, and the peer's answer
// becomes the result.
ports::GattStatus SimulatedKestrov::write(const std::string& uuid, const Bytes& value, ports::WriteKind kind) {
    Outbox out;
    ports::GattStatus result = Ok{};
    std::shared_ptr<UpdatePeer> update;
    {
        std::lock_guard lock(mutex_);
        const std::string id = key(uuid);
        result = checkLocked(out, SimOp::Write, id);
        if (result)
            if (auto failure = takeOnce(out, SimOp::Write, id, value)) result = *failure;
        if (result) result = checkWrite(id, value, kind);
        if (result) {
            std::string text(value.begin(), value.end());
            // Logged before the content is examined, so a text refused below as malformed is still
            // recorded. Update data is not logged.
            if (id != uuid::update) keepLast(writes_[id], text);
            // The last argument turns exceptions off, so bad input gives a discarded value instead
            // of throwing.
            auto parsed = nlohmann::json::parse(text, nullptr, false);
            if (id == uuid::update) {
                update = update_;
            } else if (id == uuid::command && parsed.contains("cmd") && parsed["cmd"].is_string()) {
                applyCommand(out, parsed["cmd"].get<std::string>());
            } else if (id == uuid::descriptor && parsed.contains("i") && parsed["i"].is_number_unsigned()) {
                askedIndex_ = parsed["i"].get<std::uint32_t>();
                keepLast(asked_, askedIndex_);
            } else if (id == uuid::settings && parsed.contains("k") && parsed["k"].is_string() &&
                       parsed.contains("v") && parsed["v"].is_number_integer()) {
                // The write succeeds even when the key is unknown; applySetting() then changes and
                // notifies nothing.
                applySetting(out, parsed["k"].get<std::string>(), parsed["v"].get<std::int32_t>());
            } else {
                // Not JSON (a discarded value contains nothing), or not a message this characteristic takes.
                result = statusFailure(ports::gatt_status::protocolError);
            }
        }
    }
    deliver(out);
    if (update) return update->write(value);
    return result;
}

ports::GattStatus SimulatedKestrov::enableNotifications(const std::string& uuid) {
    Outbox out;
    ports::GattStatus result = Ok{};
    {
        std::lock_guard lock(mutex_);
        result = checkLocked(out, SimOp::Subscribe, key(uuid));
        // Reached only on success, so a failed subscription leaves notifications as they were, or
        // off if the link dropped.
        if (result) notifying_.insert(key(uuid));
    }
    deliver(out);
    return result;
}

// Registering alone brings no notifications; enableNotifications() must also have succeeded for
// the UUID. Tokens come from one counter for both kinds of handler, so a token names a single
// handler and removeHandler() needs nothing else.
ports::HandlerToken SimulatedKestrov::addValueHandler(const std::string& uuid, std::function<void(Bytes)> handler) {
    std::lock_guard lock(mutex_);
    ports::HandlerToken token = nextToken_++;
    valueHandlers_[token] = {key(uuid), std::move(handler)};
    return token;
}

ports::HandlerToken SimulatedKestrov::addConnectionHandler(std::function<void(bool)> handler) {
    std::lock_guard lock(mutex_);
    ports::HandlerToken token = nextToken_++;
    connectionHandlers_[token] = std::move(handler);
    return token;
}

// An unknown token is ignored. A call already gathered holds its own copy of the handler, so it
// can still arrive after this returns; flush() waits for those queued on the notifier.
void SimulatedKestrov::removeHandler(ports::HandlerToken token) {
    // Declared before the lock so that they are destroyed after it is released: whatever a handler
    // captured may call the device from its destructor.
    std::function<void(bool)> connection;
    Handler value;
    std::lock_guard lock(mutex_);
    if (auto found = valueHandlers_.find(token); found != valueHandlers_.end()) {
        value = std::move(found->second.second);
        valueHandlers_.erase(found);
    }
    if (auto found = connectionHandlers_.find(token); found != connectionHandlers_.end()) {
        connection = std::move(found->second);
        connectionHandlers_.erase(found);
    }
}

ports::GattResult<bool> SimulatedKestrov::connectionStatus() const {
    std::lock_guard lock(mutex_);
    if (faults_.failConnectionStatus) return *faults_.failConnectionStatus;
    return connected_;
}

std::optional<GattFailure> SimulatedKestrov::discover() {
    std::unique_lock lock(mutex_);
    TimePoint done = clock_.now() + faults_.discoveryTakes;
    // Nobody notifies this condition; the wait ends by the clock.
    std::condition_variable never;
    while (clock_.now() < done) clock_.waitUntil(never, lock, done);
    // Checked after the wait, so a link that is down by the end of a slow discovery gives
    // "unreachable", ahead of failDiscovery.
    if (!connected_) return statusFailure(ports::gatt_status::unreachable);
    return faults_.failDiscovery;
}

}  // namespace kc::sim
