#pragma once
// The update side of the simulated Kestrov: reports its update status,
// receives an image into its spare slot with acknowledgements and resend
// requests, checks it, restarts into it on trial and confirms it after ten
// connected seconds. Faults switch each step off or make it fail.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/clock.h"
#include "firmware/crypto.h"
#include "sim/link_model.h"
#include "sim/simulated_kestrov.h"

namespace kc::sim {

struct UpdaterFaults {
    double lossRate = 0;                                 // share of data packets lost on the way in
    std::optional<std::string> failWith = std::nullopt;  // a "failed" note with this code ...
    std::uint64_t failAfter = 0;                         // ... once this many bytes arrived (0: right after begin)
    bool silentAfterBegin = false;                       // no note at all after begin
    bool silentAfterEnd = false;                         // nothing after the end message
    bool neverConfirm = false;                           // the new firmware stays on trial
    bool goBack = false;                                 // the new firmware does not start
    bool trial = false;                                  // the running firmware is on trial
    std::uint64_t max = 0;
    std::uint64_t window = 0;
    std::optional<ports::Bytes> statusBytes = std::nullopt;  // answered instead of the status
};

class SimulatedUpdater final : public UpdatePeer {
public:
    // What the device does to its link and its Info while it restarts.
    struct Hooks {
        std::function<void()> dropLink;
        std::function<void()> reconnect;
        std::function<void(const std::string& version)> setFirmware;
    };

    explicit SimulatedUpdater(Clock& clock, std::string version = "1.4.2", std::string slot = "app0",
                              std::uint32_t seed = 1);

    void setHooks(Hooks hooks);
    void setFaults(UpdaterFaults faults);
    // Data writes then return only once the link model has carried them,
    // as a stack with a full buffer holds the writer back.
    void paceWrites(LinkModel model);

    void attach(std::function<void(ports::Bytes)> notify) override;
    ports::GattResult<ports::Bytes> read() override;
    ports::GattStatus write(const ports::Bytes& value) override;
    // Taken at once; completes when the link model has carried it.
    ports::GattResult<TimePoint> writeWithoutResponse(const ports::Bytes& value) override;
    void linkDropped() override;
    void linkRestored() override;

    void runTimers() override;
    TimePoint nextTimer() const override;

    std::string version() const;
    std::string slot() const;
    bool trial() const;
    std::uint64_t received() const;
    // Data packets that reached it, lost ones included.
    std::uint64_t dataPackets() const;
    std::uint32_t resendsAsked() const;
    std::vector<std::string> controlMessages() const;

    static constexpr std::uint64_t kAckBytes = 1024;

private:
    enum class Stage { Idle, Receiving, Verifying, Restarting };
    struct Timer {
        TimePoint at;
        std::function<void(std::vector<std::function<void()>>&)> run;
    };
    using Outbox = std::vector<std::function<void()>>;

    void note(Outbox& out, const std::string& state, std::uint64_t done, std::uint64_t from, const std::string& error);
    void control(Outbox& out, const std::string& text);
    void data(Outbox& out, const ports::Bytes& packet);
    void fail(Outbox& out, const std::string& code);
    void ended(Outbox& out);
    void restart(Outbox& out);
    void schedule(Duration after, std::function<void(Outbox&)> run);
    static void deliver(Outbox& out);

    Clock& clock_;
    mutable std::mutex mutex_;
    std::function<void(ports::Bytes)> notify_;
    Hooks hooks_;
    UpdaterFaults faults_;
    std::mt19937 random_;
    std::optional<LinkPacer> pacer_;

    std::string version_, slot_;
    bool trial_ = false;
    bool connected_ = true;
    Stage stage_ = Stage::Idle;

    std::string expectedHash_, newVersion_;
    std::uint64_t expectedSize_ = 0;
    ports::Bytes image_;
    std::uint64_t lastAck_ = 0;
    bool resendPending_ = false;
    std::uint64_t gapTrigger_ = 0;
    std::uint32_t resends_ = 0;
    std::uint64_t packets_ = 0;
    std::optional<TimePoint> lastData_;  // while receiving
    std::deque<std::string> controls_;   // the last SimulatedKestrov::kLogLength
    std::vector<Timer> timers_;
    std::optional<TimePoint> confirmAt_;
};

// Gives the device its update side: its restart drops and restores the
// device's link and changes the firmware its Info reports. `paced`: data
// writes complete as the link model carries them, else at once.
std::shared_ptr<SimulatedUpdater> attachSimulatedUpdater(Clock& clock, const std::shared_ptr<SimulatedKestrov>& device,
                                                         bool paced = true);

}  // namespace kc::sim
