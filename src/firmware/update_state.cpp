/*
 * Keeps the update record under a mutex and announces its changes as an event. Each mutating
 * operation hands change() a small function; change() runs it under the lock, compares the record
 * before and after, and emits the payload from toJson() if they differ. Readers get copies through
 * snapshot(), so a decision based on one can be out of date by the time it is acted on. The
 * operations set their stage without checking the one before, so the order is up to the caller.
 */
#include "firmware/update_state.h"

#include "log/log.h"

namespace kc::firmware {

std::string_view stageName(UpdateStage stage) {
    switch (stage) {
        case UpdateStage::Idle: return "idle";
        case UpdateStage::Starting: return "starting";
        case UpdateStage::Sending: return "sending";
        case UpdateStage::Verifying: return "verifying";
        case UpdateStage::Restarting: return "restarting";
        case UpdateStage::Confirming: return "confirming";
        case UpdateStage::Done: return "done";
        case UpdateStage::Unconfirmed: return "unconfirmed";
        case UpdateStage::Failed: return "failed";
        case UpdateStage::Cancelled: return "cancelled";
    }
    // Reached only by a value outside the enumerators, such as a cast number.
    return "idle";
}

std::string_view stageMember(UpdateStage stage) {
    switch (stage) {
        case UpdateStage::Idle: return "Idle";
        case UpdateStage::Starting: return "Starting";
        case UpdateStage::Sending: return "Sending";
        case UpdateStage::Verifying: return "Verifying";
        case UpdateStage::Restarting: return "Restarting";
        case UpdateStage::Confirming: return "Confirming";
        case UpdateStage::Done: return "Done";
        case UpdateStage::Unconfirmed: return "Unconfirmed";
        case UpdateStage::Failed: return "Failed";
        case UpdateStage::Cancelled: return "Cancelled";
    }
    return "Idle";
}

// A range test on the numeric values, so a stage inserted in the enum counts as running if it
// falls between Starting (1) and Confirming (5).
bool isRunningStage(UpdateStage stage) { return stage >= UpdateStage::Starting && stage <= UpdateStage::Confirming; }

json::Ordered toJson(const UpdateState& state) {
    json::Ordered out = json::Ordered::object();
    out["state"] = stageName(state.stage);
    out["version"] = state.version;
    out["size"] = state.size;
    out["done"] = state.done;
    // The key stays in the payload as null when there is no error.
    out["error"] = state.error ? json::Ordered(*state.error) : json::Ordered(nullptr);
    return out;
}

// The event goes out after the lock is released: std::mutex isn't recursive, so a listener that
// called snapshot() during the emit would otherwise deadlock. Reporting the same count twice emits
// nothing.
template <class Change>
void UpdateStateHolder::change(Change&& apply) {
    UpdateState after;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        UpdateState before = state_;
        apply(state_);
        changed = !(state_ == before);
        after = state_;
    }
    if (changed) events_.emitAll(kUpdateEvent, toJson(after));
}

UpdateState UpdateStateHolder::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool UpdateStateHolder::isRunning() const { return isRunningStage(snapshot().stage); }
bool UpdateStateHolder::isConfirming() const { return snapshot().stage == UpdateStage::Confirming; }

void UpdateStateHolder::beginInstall(std::string version, std::uint64_t size, std::optional<std::string> previousSlot) {
    change([&](UpdateState& s) {
        // Starts from a blank record so that the error, count and times of an earlier update can't
        // show in this one.
        s = UpdateState{};
        s.stage = UpdateStage::Starting;
        s.version = std::move(version);
        s.size = size;
        s.previousSlot = std::move(previousSlot);
    });
}

void UpdateStateHolder::reset() {
    change([](UpdateState& s) { s = UpdateState{}; });
}

void UpdateStateHolder::progress(std::uint64_t done) {
    // Sets the stage too, so a first count of 0 is enough to move the record from Starting to
    // Sending.
    change([&](UpdateState& s) {
        s.stage = UpdateStage::Sending;
        s.done = done;
    });
}

void UpdateStateHolder::verifying() {
    change([](UpdateState& s) { s.stage = UpdateStage::Verifying; });
}

void UpdateStateHolder::restarting(TimePoint now) {
    change([&](UpdateState& s) {
        s.stage = UpdateStage::Restarting;
        s.restartingSince = now;
    });
}

void UpdateStateHolder::confirming(TimePoint now) {
    change([&](UpdateState& s) {
        s.stage = UpdateStage::Confirming;
        s.confirmSince = now;
        // The restart is over, so only confirmSince is left for the deadlines to measure from.
        s.restartingSince.reset();
    });
}

void UpdateStateHolder::done(const std::string& version) {
    log::info(log::target::ble, "firmware update done: Kestrov runs " + version);
    change([](UpdateState& s) {
        s.stage = UpdateStage::Done;
        s.confirmSince.reset();
        s.restartingSince.reset();
    });
}

void UpdateStateHolder::unconfirmed() {
    change([](UpdateState& s) {
        s.stage = UpdateStage::Unconfirmed;
        s.confirmSince.reset();
        s.restartingSince.reset();
    });
}

void UpdateStateHolder::cancelled() {
    change([](UpdateState& s) {
        s.stage = UpdateStage::Cancelled;
        s.error.reset();
    });
}

void UpdateStateHolder::failed(std::string sentence) {
    change([&](UpdateState& s) {
        s.stage = UpdateStage::Failed;
        s.error = std::move(sentence);
        s.confirmSince.reset();
        s.restartingSince.reset();
    });
}

}  // namespace kc::firmware
