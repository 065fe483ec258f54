#pragma once
// A firmware transfer against the simulated Kestrov on virtual time, in one
// thread: the connection loop's share of the update, the device and a link
// model that lets writes without response complete only as fast as its
// connection events carry them. For tests and benchmarks.
#include <deque>
#include <memory>
#include <optional>
#include <variant>

#include "common/clock.h"
#include "firmware/update_transfer.h"
#include "sim/link_model.h"
#include "sim/simulated_updater.h"

namespace kc::sim {

struct LinkFaults {
    std::optional<std::uint64_t> failDataWriteAt = std::nullopt;  // the data write at this offset fails
    bool failBegin = false;                                       // control writes fail from the begin on
    bool failEnd = false;
    bool failAbort = false;
    bool failMtu = false;
    bool failStatusRead = false;
};

class SimulatedUpdateSession {
public:
    SimulatedUpdateSession(ManualClock& clock, firmware::UpdateStateHolder& state, LinkModel model = {});
    ~SimulatedUpdateSession();

    SimulatedUpdater& device() { return *device_; }
    firmware::UpdateTransfer& transfer() { return transfer_; }
    void setLinkFaults(LinkFaults faults) { linkFaults_ = faults; }

    // The link opens: the post-restart check runs as after a connection.
    void connect();
    void dropLink();
    bool connected() const { return connected_; }

    void request(firmware::UpdateRequest request);
    // Raw notification bytes from the device.
    void notifyRaw(ports::Bytes bytes);

    // Runs the connection loop until `done` holds or `limit` of virtual time passed.
    bool runUntil(const std::function<bool()>& done, Duration limit);
    void runFor(Duration duration);

    std::uint64_t dataPacketsWritten() const { return packetsWritten_; }

private:
    class PacedCharacteristic;
    class Device;
    using Message = std::variant<ports::Bytes, std::shared_ptr<const firmware::UpdateRequest>>;

    void handle(Message message);
    void advanceTo(TimePoint when);
    TimePoint nextEvent() const;

    ManualClock& clock_;
    LinkModel model_;
    LinkFaults linkFaults_;
    std::shared_ptr<SimulatedUpdater> device_;
    std::shared_ptr<PacedCharacteristic> characteristic_;
    std::shared_ptr<Device> gattDevice_;
    firmware::UpdateTransfer transfer_;
    std::deque<Message> queue_;
    bool connected_ = false;
    std::uint64_t packetsWritten_ = 0;
};

}  // namespace kc::sim
