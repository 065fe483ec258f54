#include "sim/simulated_update_session.h"

#include <algorithm>

#include "firmware/update_messages.h"

namespace kc::sim {

using ports::Bytes;
using ports::GattFailure;
using ports::GattResult;
using ports::GattStatus;

namespace {

GattFailure refused() { return GattFailure::withStatus(ports::gatt_status::unreachable); }

}  // namespace

// The Update characteristic over the link model: data packets go out in the
// next connection event with room and reach the device then.
class SimulatedUpdateSession::PacedCharacteristic final : public ports::GattCharacteristic,
                                                          public firmware::QueuedWriter {
public:
    explicit PacedCharacteristic(SimulatedUpdateSession& session) : session_(session), pacer_(session.model_) {}

    std::string uuid() const override { return "cbc70007-2074-492e-94c3-22d668293a85"; }
    GattResult<Bytes> read() override {
        if (session_.linkFaults_.failStatusRead) return refused();
        return session_.device_->read();
    }
    // Control messages skip the pacing and reach the device at once. The faults search for the
    // quoted word, so "begin" matches only as a whole JSON string.
    GattStatus write(const Bytes& value, ports::WriteKind) override {
        const std::string text(value.begin(), value.end());
        const LinkFaults& f = session_.linkFaults_;
        if ((f.failBegin && text.find("\"begin\"") != std::string::npos) ||
            (f.failEnd && text.find("\"end\"") != std::string::npos) ||
            (f.failAbort && text.find("\"abort\"") != std::string::npos))
            return refused();
        return session_.device_->write(value);
    }
    GattStatus enableNotifications() override { return Ok{}; }
    // The handler is not kept: notifications reach the transfer through the session's queue,
    // filled by the callback attached in the constructor.
    GattResult<ports::HandlerToken> addValueChangedHandler(std::function<void(Bytes)>) override { return 1; }
    void removeValueChangedHandler(ports::HandlerToken) override {}

    GattResult<std::shared_ptr<firmware::PendingWrite>> writeQueued(const Bytes& packet) override {
        // Bytes 1 to 4 hold the offset, lowest byte first: 00 02 00 00 gives 512. The packet needs
        // at least five bytes. The last byte is widened before its shift, as shifting it by 24
        // could overflow an int.
        const std::uint64_t offset =
            packet[1] | (packet[2] << 8) | (packet[3] << 16) | (static_cast<std::uint64_t>(packet[4]) << 24);
        // Refused before the count and the pacer, so a refused packet takes no slot on the link.
        if (session_.linkFaults_.failDataWriteAt == offset) return refused();
        ++session_.packetsWritten_;
        const TimePoint at = pacer_.slot(session_.clock_.now());
        inFlight_.push_back({at, packet});
        return std::shared_ptr<firmware::PendingWrite>(std::make_shared<Pending>(session_, at));
    }

    TimePoint nextDelivery() const { return inFlight_.empty() ? TimePoint::max() : inFlight_.front().at; }
    void deliverDue(TimePoint now) {
        while (!inFlight_.empty() && inFlight_.front().at <= now) {
            Bytes packet = std::move(inFlight_.front().packet);
            inFlight_.pop_front();
            // Sent without response: the device's own notes say what it made of the packet.
            if (session_.connected_) (void)session_.device_->write(packet);
        }
    }
    void dropInFlight() { inFlight_.clear(); }

private:
    struct Pending final : firmware::PendingWrite {
        Pending(SimulatedUpdateSession& session, TimePoint at) : session(session), at(at) {}
        bool finished() const override { return session.clock_.now() >= at; }
        // Waiting moves the simulation forward instead of blocking: packets and device timers due
        // up to that time run inside this call.
        GattStatus wait() override {
            if (session.clock_.now() < at) session.advanceTo(at);
            return Ok{};
        }
        SimulatedUpdateSession& session;
        TimePoint at;
    };
    struct InFlight {
        TimePoint at;
        Bytes packet;
    };

    SimulatedUpdateSession& session_;
    LinkPacer pacer_;
    std::deque<InFlight> inFlight_;
};

// Discovery lists nothing because connect() hands the characteristic to the transfer directly.
class SimulatedUpdateSession::Device final : public ports::GattDevice {
public:
    explicit Device(SimulatedUpdateSession& session) : session_(session) {}
    GattResult<std::string> name() override { return std::string("Kestrov (simulated)"); }
    GattResult<bool> connected() override { return session_.connected_; }
    GattResult<std::vector<std::shared_ptr<ports::GattService>>> discoverServices() override {
        return std::vector<std::shared_ptr<ports::GattService>>{};
    }
    GattResult<ports::HandlerToken> addConnectionHandler(std::function<void(bool)>) override { return 1; }
    void removeConnectionHandler(ports::HandlerToken) override {}
    GattResult<std::uint16_t> mtu() override {
        if (session_.linkFaults_.failMtu) return GattFailure::system("The device is not ready.", 0x80070015);
        return session_.model_.mtu;
    }
    void close() override {}

private:
    SimulatedUpdateSession& session_;
};

// The characteristic's pacer copies or reads model_ during construction, so model_ must be
// declared before characteristic_.
SimulatedUpdateSession::SimulatedUpdateSession(ManualClock& clock, firmware::UpdateStateHolder& state, LinkModel model)
    : clock_(clock),
      model_(model),
      device_(std::make_shared<SimulatedUpdater>(clock)),
      characteristic_(std::make_shared<PacedCharacteristic>(*this)),
      gattDevice_(std::make_shared<Device>(*this)),
      transfer_(clock, state) {
    // Queued, not handled here, so the transfer is not re-entered from inside a write it is
    // making.
    device_->attach([this](Bytes bytes) {
        if (connected_) queue_.emplace_back(std::move(bytes));
    });
    device_->setHooks({.dropLink = [this] { dropLink(); }, .reconnect = [this] { connect(); }, .setFirmware = {}});
}

SimulatedUpdateSession::~SimulatedUpdateSession() = default;

// A failed target read still opens the link, but with a null characteristic and without updates or
// a slot in the state.
void SimulatedUpdateSession::connect() {
    connected_ = true;
    device_->linkRestored();
    device::DeviceState state;
    state.connection = device::ConnectionState::Connected;
    state.info = device::Info{1, device_->version(), "KV-SIM-0001"};
    std::optional<firmware::UpdateTargetSummary> target;
    auto read = transfer_.readTarget(*characteristic_);
    if (read) {
        target = *read;
        state.slot = read->slot;
        state.updates = true;
    }
    transfer_.useDevice(gattDevice_);
    transfer_.linkOpened(read ? characteristic_ : nullptr, state, target);
}

// The flag is cleared first, so whatever the device notifies while it hears of the drop is not
// queued. A second drop does nothing.
void SimulatedUpdateSession::dropLink() {
    if (!connected_) return;
    connected_ = false;
    queue_.clear();
    characteristic_->dropInFlight();
    device_->linkDropped();
    transfer_.linkEnded();
}

void SimulatedUpdateSession::request(firmware::UpdateRequest request) {
    if (connected_) queue_.emplace_back(std::make_shared<const firmware::UpdateRequest>(std::move(request)));
}

void SimulatedUpdateSession::notifyRaw(Bytes bytes) {
    if (connected_) queue_.emplace_back(std::move(bytes));
}

void SimulatedUpdateSession::handle(Message message) {
    if (auto* bytes = std::get_if<Bytes>(&message))
        transfer_.handleBytes(*bytes);
    else
        transfer_.handleRequest(std::get<std::shared_ptr<const firmware::UpdateRequest>>(message));
}

// The transfer's own timers are not counted here; runUntil() sees to those.
TimePoint SimulatedUpdateSession::nextEvent() const {
    return std::min(characteristic_->nextDelivery(), device_->nextTimer());
}

// Steps from event to event, so each runs at its own time. With events at 10 and 30 ms, advancing
// from 0 to 20 runs the first at 10 and stops at 20. Handling an event must remove it or move it
// on, or the loop would not end.
void SimulatedUpdateSession::advanceTo(TimePoint when) {
    for (;;) {
        TimePoint next = nextEvent();
        if (next > when) break;
        if (next > clock_.now()) clock_.set(next);
        characteristic_->deliverDue(clock_.now());
        device_->runTimers();
    }
    if (when > clock_.now()) clock_.set(when);
}

// The limit is in simulated time. The condition is tested before the limit, so one met exactly at
// the end still returns true.
bool SimulatedUpdateSession::runUntil(const std::function<bool()>& done, Duration limit) {
    const TimePoint end = clock_.now() + limit;
    while (!done()) {
        if (clock_.now() >= end) return false;
        // Only the device's own events can bring the link back here, through the reconnect hook.
        if (!connected_) {
            advanceTo(std::min(nextEvent(), end));
            continue;
        }
        // A waiting message goes before the next send, so the transfer acts on the device's latest
        // word before adding packets.
        if (transfer_.canSend()) {
            if (!queue_.empty()) {
                Message message = std::move(queue_.front());
                queue_.pop_front();
                handle(std::move(message));
                transfer_.runTimers();
            } else {
                transfer_.sendNext();
            }
            continue;
        }
        if (!queue_.empty()) {
            Message message = std::move(queue_.front());
            queue_.pop_front();
            handle(std::move(message));
            transfer_.runTimers();
            continue;
        }
        // The deadline is set anew on each pass: with a device timer due in 2 s, the clock stops
        // there and the next 5 s count from then.
        const TimePoint deadline =
            clock_.now() + (transfer_.wantsShortWait() ? std::chrono::seconds(1) : std::chrono::seconds(5));
        advanceTo(std::min({nextEvent(), deadline, end}));
        // Advancing may have queued a message or dropped the link; the next pass deals with either
        // first.
        if (queue_.empty() && clock_.now() >= deadline && connected_) transfer_.runTimers();
    }
    return true;
}

void SimulatedUpdateSession::runFor(Duration duration) {
    runUntil([] { return false; }, duration);
}

}  // namespace kc::sim
