/*
 * Holds what is known of one update as a plain value that can be copied out and compared. A usual
 * run goes beginInstall(), progress(), verifying(), restarting(), confirming() and done(), with
 * unconfirmed(), cancelled() and failed() as the other ends; the holder doesn't enforce that
 * order. The EventSink is kept by reference and must outlive the holder.
 */
#pragma once
// The firmware update's progress record, and the holder whose operations
// are the only way to change it. Each operation announces "kestrov:update"
// only when the record really changed.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "json/write.h"
#include "ports/events.h"

namespace kc::firmware {

// The order matters: isRunningStage() treats the values from Starting to Confirming as one range.
enum class UpdateStage : std::uint8_t {
    Idle = 0,
    Starting = 1,
    Sending = 2,
    Verifying = 3,
    Restarting = 4,
    Confirming = 5,
    Done = 6,
    Unconfirmed = 7,
    Failed = 8,
    Cancelled = 9,
};

std::string_view stageName(UpdateStage stage);    // "idle", what the payload carries
std::string_view stageMember(UpdateStage stage);  // "Idle", what the diagnostics print
bool isRunningStage(UpdateStage stage);

struct UpdateState {
    UpdateStage stage = UpdateStage::Idle;
    std::string version;
    std::uint64_t size = 0;
    std::uint64_t done = 0;
    std::optional<std::string> error;
    // Slot the device ran from before the install; finding it there again afterwards means it went
    // back.
    std::optional<std::string> previousSlot;
    std::optional<TimePoint> confirmSince;
    std::optional<TimePoint> restartingSince;
    // Covers the slot and the times too, which toJson() leaves out, so a new confirmSince alone
    // still emits an event.
    bool operator==(const UpdateState&) const = default;
};

json::Ordered toJson(const UpdateState& state);

inline constexpr std::string_view kUpdateEvent = "kestrov:update";

class UpdateStateHolder {
public:
    explicit UpdateStateHolder(ports::EventSink& events) : events_(events) {}
    UpdateStateHolder(const UpdateStateHolder&) = delete;
    UpdateStateHolder& operator=(const UpdateStateHolder&) = delete;

    UpdateState snapshot() const;
    bool isRunning() const;
    bool isConfirming() const;

    void beginInstall(std::string version, std::uint64_t size, std::optional<std::string> previousSlot);
    void reset();
    void progress(std::uint64_t done);
    void verifying();
    void restarting(TimePoint now);
    void confirming(TimePoint now);
    void done(const std::string& version);
    void unconfirmed();
    void cancelled();
    void failed(std::string sentence);

private:
    template <class Change>
    void change(Change&& apply);

    ports::EventSink& events_;
    mutable std::mutex mutex_;
    UpdateState state_;
};

}  // namespace kc::firmware
