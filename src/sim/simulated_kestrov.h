#pragma once
// A simulated Kestrov behind the GATT port: a paired, connected device with
// the Companion service that keeps the device's promises (reads answer the
// current value, changes are notified once notifications are on, commands
// and setting writes take effect), with switchable faults for tests. Its
// demo timers read the injected clock.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ble/device_settings.h"
#include "common/clock.h"
#include "common/system_words.h"
#include "device/device_state.h"
#include "firmware/queued_writes.h"
#include "ports/gatt_central.h"

namespace kc::sim {

// The firmware side of the Update characteristic; without one the device has
// no Update characteristic.
class UpdatePeer {
public:
    virtual ~UpdatePeer() = default;
    // `notify` sends a notification of the Update characteristic.
    virtual void attach(std::function<void(ports::Bytes)> notify) = 0;
    virtual ports::GattResult<ports::Bytes> read() = 0;
    virtual ports::GattStatus write(const ports::Bytes& value) = 0;
    // A write without response: taken now, complete at the time given (as
    // the link carries it). The default completes at once.
    virtual ports::GattResult<TimePoint> writeWithoutResponse(const ports::Bytes& value) {
        ports::GattStatus written = write(value);
        if (!written) return written.error();
        return TimePoint::min();
    }
    // The link dropped (the device restarts, or went away).
    virtual void linkDropped() = 0;
    // The link is back, whatever dropped it.
    virtual void linkRestored() {}
    // Its own timed doings, run with the device's.
    virtual void runTimers() {}
    virtual TimePoint nextTimer() const { return TimePoint::max(); }
};

// Notify: a notification the device makes; Mtu: the link's MTU query.
enum class SimOp { Read, Write, Subscribe, GetCharacteristic, Notify, Mtu };

// One operation that goes wrong once; then the device behaves again.
struct OnceFault {
    SimOp op = SimOp::Read;
    std::string uuid;  // not for Mtu
    // Which one: the first whose value this accepts (writes, notifications);
    // without it, the next one.
    std::function<bool(const ports::Bytes&)> matches;
    // The operation fails with this (a notification is lost); without it the
    // link drops right there instead.
    std::optional<ports::GattFailure> failure;
    // A write without response is taken and then completes with the failure
    // (or with the link).
    bool atCompletion = false;
};

// Faults to switch on, and how strict a peer the device is. The defaults of
// the strictness switches are what a real device and stack do; each has an
// easy form for tests that need it.
struct SimFaults {
    // --- strictness ------------------------------------------------------
    // The ATT MTU the link negotiated (23 is the smallest). A write without
    // response longer than MTU - 3 bytes is refused with protocolError.
    std::uint16_t mtu = 247;
    // A write of a kind the characteristic does not take (Command: without
    // response; Settings, Setting descriptor: with response; Update: both;
    // the others: none) is refused with protocolError, the stack's answer to
    // the device's "write not permitted". Easy form: every kind is taken.
    bool anyWriteKind = false;
    // Notifications come from the device's own thread, after the call that
    // caused them returned. Easy form: made inside that call.
    bool notifyInline = false;
    // A set-setting write is confirmed only when it changed the value. Easy
    // form: every one is confirmed.
    bool confirmUnchanged = false;
    // Writes without response stay in flight until releaseWrites().
    bool holdWrites = false;
    // Writes without response to this UUID are taken but complete with this.
    std::map<std::string, ports::GattFailure> failWriteCompletion;
    // A device whose characteristic takes only this kind of write, whatever
    // the rule above says (firmware of another make).
    std::map<std::string, ports::WriteKind> onlyWriteKind;

    // --- faults ------------------------------------------------------------
    bool noCompanionService = false;
    std::uint32_t protocol = 1;
    // Characteristics the device does not have (by UUID).
    std::set<std::string> missing;
    // Operations that fail, by UUID: GATT status or a system failure.
    std::map<std::string, ports::GattFailure> failRead, failWrite, failSubscribe, failGet;
    // The link drops during this operation on this characteristic.
    std::optional<std::pair<SimOp, std::string>> dropAt;
    // Cleared once it happened.
    std::optional<OnceFault> once;
    // The MTU query fails with this.
    std::optional<ports::GattFailure> failMtu;
    // Descriptor reads: `n` reported instead of the real count, and an index
    // that answers with the next descriptor's index.
    std::optional<std::uint32_t> reportedCount;
    std::optional<std::uint32_t> wrongIndexAt;
    // Raw bytes answered instead of the real value, by UUID.
    std::map<std::string, ports::Bytes> readBytes;
    // Notifications and demo activity stop.
    bool silent = false;
    // The platform kept an old service list: the Companion service is listed
    // but none of its characteristics can be reached, so every open fails.
    static SimFaults outdatedServiceList() {
        SimFaults faults;
        for (const char* uuid : {"cbc70001-2074-492e-94c3-22d668293a85", "cbc70002-2074-492e-94c3-22d668293a85",
                                 "cbc70003-2074-492e-94c3-22d668293a85"})
            faults.failGet[uuid] = ports::GattFailure::withStatus(ports::gatt_status::unreachable);
        return faults;
    }

    // Service discovery takes this long on the clock.
    Duration discoveryTakes{};
    // Service discovery and connection-status reads fail with this.
    std::optional<ports::GattFailure> failDiscovery, failConnectionStatus;
};

class SimulatedKestrov {
public:
    SimulatedKestrov(Clock& clock, std::string name = "Kestrov (simulated)",
                     std::string statusWord = SystemWords{}.gattStatus);
    ~SimulatedKestrov();
    SimulatedKestrov(const SimulatedKestrov&) = delete;
    SimulatedKestrov& operator=(const SimulatedKestrov&) = delete;

    std::string name() const;
    void setName(std::string name);
    // The firmware version its Info reports (a firmware update changes it).
    void setFirmware(std::string version);

    // --- faults and the device's own doings -----------------------------
    void setFaults(SimFaults faults);
    SimFaults faults() const;
    void attachUpdatePeer(const std::shared_ptr<UpdatePeer>& peer);

    bool connected() const;
    // The link drops (connection handlers hear of it) or comes back.
    void disconnect();
    void reconnect();

    device::Status status() const;
    void setStatus(const device::Status& status);  // notified when it changes
    void sendEvent(std::string type, std::optional<std::string> text, std::optional<std::string> name);
    // A setting changed on the device itself.
    void changeSetting(const std::string& key, std::int32_t value);
    // Raw notification bytes, whatever they hold.
    void notifyRaw(const std::string& uuid, const ports::Bytes& bytes);

    // Demo mode: a gesture or voice command every few seconds, the battery
    // draining and charging. `runTimers` does what is due on the clock.
    void startDemo();
    void runTimers();
    TimePoint nextTimer() const;

    // --- what the link did (the last kLogLength of each) -----------------
    static constexpr std::size_t kLogLength = 256;
    std::vector<std::string> writes(const std::string& uuid) const;  // texts in order
    std::uint32_t eventsSent() const;
    std::vector<std::uint32_t> descriptorsAsked() const;
    // Drops the record above, so a long run's memory shows the program's own.
    void forgetWhatTheLinkDid();
    bool notifying(const std::string& uuid) const;
    int handlerCount() const;
    // Writes without response taken and not yet complete, now and at most.
    std::size_t writesInFlight() const;
    std::size_t mostWritesInFlight() const;
    // Completes the oldest `count` held writes.
    void releaseWrites(std::size_t count = SIZE_MAX);

    // Waits until every notification made so far has been delivered.
    void flush();
    // How many notifications and link reports were made, ever.
    std::uint64_t notificationsMade() const;

    // --- the GATT side, used by the simulated central ------------------
    bool hasService() const;
    bool has(const std::string& uuid) const;
    ports::GattStatus check(SimOp op, const std::string& uuid);
    ports::GattResult<ports::Bytes> read(const std::string& uuid);
    ports::GattStatus write(const std::string& uuid, const ports::Bytes& value, ports::WriteKind kind);
    // A write without response that completes later.
    ports::GattResult<std::shared_ptr<firmware::PendingWrite>> writeQueued(const std::string& uuid,
                                                                           const ports::Bytes& value);
    ports::GattResult<std::uint16_t> mtu();
    ports::GattStatus enableNotifications(const std::string& uuid);
    ports::HandlerToken addValueHandler(const std::string& uuid, std::function<void(ports::Bytes)> handler);
    ports::HandlerToken addConnectionHandler(std::function<void(bool)> handler);
    void removeHandler(ports::HandlerToken token);
    ports::GattResult<bool> connectionStatus() const;
    // Waits out a slow discovery, then tells whether it fails.
    std::optional<ports::GattFailure> discover();

private:
    // A GATT status in the words of the desktop this device is simulated on.
    ports::GattFailure statusFailure(std::uint32_t status) const {
        return ports::GattFailure::withStatus(status, statusWord_);
    }
    using Handler = std::function<void(ports::Bytes)>;
    // Handler calls gathered under the lock and made after it is released.
    using Outbox = std::vector<std::function<void()>>;
    // Hands the calls to the device's thread (or makes them now, in the easy form).
    void deliver(Outbox& out);
    ports::GattStatus checkWrite(const std::string& id, const ports::Bytes& value, ports::WriteKind kind) const;
    void notify(Outbox& out, const std::string& uuid, const ports::Bytes& bytes);
    void dropLink(Outbox& out);
    void applyCommand(Outbox& out, const std::string& command);
    void applySetting(Outbox& out, const std::string& key, std::int32_t value);
    void notifyStatus(Outbox& out);
    void emitEvent(Outbox& out, std::string type, std::optional<std::string> text, std::optional<std::string> name);
    ports::GattStatus checkLocked(Outbox& out, SimOp op, const std::string& uuid);
    // Whether the once-fault is this operation; if so, takes it (dropping
    // the link when it says so) and gives its failure.
    std::optional<ports::GattFailure> takeOnce(Outbox& out, SimOp op, const std::string& uuid,
                                               const ports::Bytes& value, bool completion = false);
    const ble::SettingInfo* setting(const std::string& key) const;

    Clock& clock_;
    std::string statusWord_;
    mutable std::mutex mutex_;
    std::string name_;
    std::string firmware_ = "1.4.2";
    SimFaults faults_;
    std::shared_ptr<UpdatePeer> update_;
    bool connected_ = true;
    device::Status status_;
    std::vector<ble::SettingInfo> schema_;
    ble::SettingValues values_;
    std::uint32_t nextEvent_ = 1;
    std::uint32_t askedIndex_ = 0;
    std::deque<std::uint32_t> asked_;
    std::map<std::string, std::deque<std::string>> writes_;
    std::set<std::string> notifying_;
    std::map<ports::HandlerToken, std::pair<std::string, Handler>> valueHandlers_;
    std::map<ports::HandlerToken, std::function<void(bool)>> connectionHandlers_;
    ports::HandlerToken nextToken_ = 1;

    bool demo_ = false;
    TimePoint nextEventAt_{};
    TimePoint nextBatteryAt_{};
    std::size_t demoStep_ = 0;

    class InFlight;
    std::shared_ptr<InFlight> inFlight_;
    class Notifier;
    std::unique_ptr<Notifier> notifier_;
};

// The device's settings schema: a dozen settings in four groups.
std::vector<ble::SettingInfo> settingsSchema();

}  // namespace kc::sim
