/*
 * Declares the sending half of an update as a link that outside calls drive: the device and
 * characteristic are handed in, then requests, received bytes and timer calls follow. One image's
 * progress sits in a single optional Transfer, so at most one can exist at a time. The
 * characteristic, the device and the last confirmation read are kept beside it, so that dropping
 * the transfer does not drop them.
 */
#pragma once
// The firmware transfer on the Bluetooth thread: sends an image in windowed
// packets over the Update characteristic, follows the device's notes, runs
// the silence and confirmation timers, and after each connection decides
// how an update that made the device restart has ended.
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "firmware/queued_writes.h"
#include "firmware/update_link.h"
#include "firmware/update_messages.h"
#include "firmware/update_request.h"
#include "firmware/update_state.h"

namespace kc::firmware {

enum class TransferPhase { Starting, Sending, Ending, Verifying };
std::string_view phaseName(TransferPhase phase);

inline constexpr std::size_t kMaxOutstandingWrites = 11;
inline constexpr std::uint64_t kDefaultWindow = 4096;

class UpdateTransfer final : public firmware::UpdateLink {
public:
    // Both arguments are kept as references, so the clock and the state holder must outlive this
    // object.
    UpdateTransfer(Clock& clock, UpdateStateHolder& state) : clock_(clock), state_(state) {}

    Result<firmware::UpdateTargetSummary> readTarget(ports::GattCharacteristic& update) override;
    // Replaces the held device and gives up this object's share in the earlier one; passing null
    // leaves none held.
    void useDevice(std::shared_ptr<ports::GattDevice> device) override { device_ = std::move(device); }
    void linkOpened(std::shared_ptr<ports::GattCharacteristic> update, const device::DeviceState& state,
                    const std::optional<firmware::UpdateTargetSummary>& target) override;
    bool canSend() override;
    void sendNext() override;
    bool wantsShortWait() override;
    void handleBytes(const ports::Bytes& bytes) override;
    void handleRequest(const std::shared_ptr<const UpdateRequest>& request) override;
    void runTimers() override;
    void runDeadlines() override;
    void linkEnded() override;

    // For tests and the benchmark.
    bool running() const { return transfer_.has_value(); }
    // Optional because a phase belongs to a transfer, and there may be none.
    std::optional<TransferPhase> phase() const;

private:
    // The defaults describe a transfer that has sent nothing, so building a new one clears every
    // counter of the last.
    struct Transfer {
        std::shared_ptr<const UpdateRequest> request;  // keeps the image alive
        // Not owned: the pointer may be used only while the request above is held, so the two must
        // be set and dropped together.
        const FirmwareImage* image = nullptr;
        std::uint64_t size = 0;
        std::deque<std::shared_ptr<PendingWrite>> pending;
        TimePoint lastWord{};
        TimePoint started{};
        std::uint64_t packetData = 0;
        std::uint64_t window = 0;
        std::uint64_t next = 0;
        std::uint64_t acked = 0;
        std::uint32_t resends = 0;
        TransferPhase phase = TransferPhase::Starting;
    };

    void start(const std::shared_ptr<const UpdateRequest>& request, const FirmwareImage& image);
    void cancel();
    void handleNote(const UpdateNote& note);
    void finish();
    void failTransfer(const std::string& sentence);
    ports::GattResult<std::shared_ptr<PendingWrite>> writeData(const ports::Bytes& packet);
    ports::GattStatus writeControl(const ports::Bytes& message);
    Result<UpdateTarget> readFullTarget();
    std::uint32_t linkMtu();
    void checkSilence();
    void checkConfirmation();

    Clock& clock_;
    UpdateStateHolder& state_;
    std::shared_ptr<ports::GattCharacteristic> update_;
    std::shared_ptr<ports::GattDevice> device_;
    std::optional<Transfer> transfer_;
    // Empty means that no read time is recorded, which no TimePoint value has to stand for.
    std::optional<TimePoint> lastConfirmRead_;
};

}  // namespace kc::firmware
