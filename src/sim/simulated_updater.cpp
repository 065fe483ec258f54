/*
 * Plays the receiving side of a firmware update as a state machine driven by the clock it is
 * given. A write whose first byte is zero goes to data(), which builds up the image; other writes
 * are parsed as JSON by control(), which begins, ends or aborts a transfer. State changes under
 * one mutex, while notifications and hooks are collected in an Outbox and run by deliver() once
 * the mutex is free. Delayed steps need an owner that asks nextTimer() when to wake and then calls
 * runTimers().
 */
#include "sim/simulated_updater.h"

#include <algorithm>
#include <condition_variable>

#include "json/write.h"

namespace kc::sim {

namespace {

using ports::Bytes;
using ports::GattFailure;
using std::chrono::milliseconds;
using std::chrono::seconds;

// With timers run on time, an accepted end message drops the link after 1 + 0.2 = 1.2 s and brings
// the new firmware up after 1.2 + 3 = 4.2 s.
constexpr Duration kVerifyTime = seconds(1);
constexpr Duration kInstallTime = milliseconds(200);
constexpr Duration kRestartTime = seconds(3);
constexpr Duration kConfirmAfter = seconds(10);
// Data missing at the end shows no gap: asked for again after this quiet.
constexpr Duration kMissingTail = seconds(1);

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Any name but "app0" gives "app0", so a custom starting slot is not returned to after the first
// update.
std::string otherSlot(const std::string& slot) { return slot == "app0" ? "app1" : "app0"; }

}  // namespace

SimulatedUpdater::SimulatedUpdater(Clock& clock, std::string version, std::string slot, std::uint32_t seed)
    : clock_(clock), random_(seed), version_(std::move(version)), slot_(std::move(slot)) {}

void SimulatedUpdater::setHooks(Hooks hooks) {
    std::lock_guard lock(mutex_);
    hooks_ = std::move(hooks);
}

void SimulatedUpdater::setFaults(UpdaterFaults faults) {
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
}

void SimulatedUpdater::attach(std::function<void(Bytes)> notify) {
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
}

// Must run without mutex_ held: a queued call may come straight back in, as linkRestored() does,
// and would lock the same mutex twice.
void SimulatedUpdater::deliver(Outbox& out) {
    for (auto& call : out) call();
    out.clear();
}

ports::GattResult<Bytes> SimulatedUpdater::read() {
    std::lock_guard lock(mutex_);
    if (faults_.statusBytes) return *faults_.statusBytes;
    // Indexed by the value of Stage, so the names have to stay in the order of that enum.
    static const char* names[] = {"idle", "receiving", "verifying", "restarting"};
    json::Sorted status = {{"state", names[static_cast<int>(stage_)]},
                           {"slot", slot_},
                           {"trial", trial_ || faults_.trial},
                           {"max", faults_.max},
                           {"window", faults_.window}};
    return bytesOf(json::compact(status));
}

void SimulatedUpdater::paceWrites(LinkModel model) {
    std::lock_guard lock(mutex_);
    pacer_.emplace(model);
}

ports::GattStatus SimulatedUpdater::write(const Bytes& value) {
    std::optional<TimePoint> carried;
    {
        std::lock_guard lock(mutex_);
        // Only data packets take a slot; control messages go through at once even when writes are
        // paced.
        if (pacer_ && !value.empty() && value[0] == 0x00) carried = pacer_->slot(clock_.now());
    }
    if (carried) {
        // Nobody notifies this local condition variable, so only the clock reaching the slot ends
        // the loop. mutex_ is free meanwhile, which lets reads, timers and link changes go on
        // during the wait.
        std::mutex waitMutex;
        std::condition_variable never;
        std::unique_lock waitLock(waitMutex);
        while (clock_.now() < *carried) clock_.waitUntil(never, waitLock, *carried);
    }
    Outbox out;
    {
        // The stage may have changed during the wait, so the packet is judged by the state found
        // now: after a link drop, data() ignores it.
        std::lock_guard lock(mutex_);
        if (value.empty()) return GattFailure::withStatus(ports::gatt_status::protocolError);
        if (value[0] == 0x00)
            data(out, value);
        else
            control(out, std::string(value.begin(), value.end()));
    }
    deliver(out);
    return Ok{};
}

ports::GattResult<TimePoint> SimulatedUpdater::writeWithoutResponse(const Bytes& value) {
    // The earliest possible time means already complete; it stays so for control messages and when
    // no pacer is set.
    TimePoint carried = TimePoint::min();
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        if (value.empty()) return GattFailure::withStatus(ports::gatt_status::protocolError);
        // The slot only dates the completion. The packet is handled right away below, so its
        // acknowledgement can go out before the returned time.
        if (pacer_ && value[0] == 0x00) carried = pacer_->slot(clock_.now());
        if (value[0] == 0x00)
            data(out, value);
        else
            control(out, std::string(value.begin(), value.end()));
    }
    deliver(out);
    return carried;
}

void SimulatedUpdater::note(Outbox& out, const std::string& state, std::uint64_t done, std::uint64_t from,
                            const std::string& error) {
    // Decided when the note is queued, not when it is delivered. silentAfterBegin mutes only the
    // Receiving stage, so callers that change the stage first still get their note out.
    if (!notify_ || !connected_ || (faults_.silentAfterBegin && stage_ == Stage::Receiving)) return;
    json::Sorted message = {{"state", state}, {"done", done}, {"from", from}, {"error", error}};
    out.push_back([notify = notify_, bytes = bytesOf(json::compact(message))] { notify(bytes); });
}

void SimulatedUpdater::control(Outbox& out, const std::string& text) {
    auto message = nlohmann::json::parse(text, nullptr, false);
    // Text that is no JSON object with an "op" is dropped without a note or a log entry, and the
    // write still succeeds. An unknown op is logged below but changes nothing.
    if (message.is_discarded() || !message.is_object() || !message.contains("op")) return;
    const std::string op = message["op"].is_string() ? message["op"].get<std::string>() : "";
    controls_.push_back(text);
    if (controls_.size() > SimulatedKestrov::kLogLength) controls_.pop_front();
    if (op == "begin") {
        stage_ = Stage::Receiving;
        expectedHash_ = message.value("sha256", "");
        expectedSize_ = message.value("size", std::uint64_t{0});
        // Keeps the missing-tail check quiet until the first data packet of this transfer arrives.
        lastData_.reset();
        newVersion_ = message.value("version", "");
        image_.clear();
        image_.reserve(expectedSize_);
        lastAck_ = 0;
        resendPending_ = false;
        if (faults_.failWith && faults_.failAfter == 0)
            fail(out, *faults_.failWith);
        else
            note(out, "receiving", 0, 0, "");
    } else if (op == "end") {
        // An end in another stage is ignored, so a repeated one does not start a second
        // verification.
        if (stage_ == Stage::Receiving) ended(out);
    } else if (op == "abort") {
        stage_ = Stage::Idle;
        image_.clear();
    }
}

void SimulatedUpdater::data(Outbox& out, const Bytes& packet) {
    ++packets_;
    // A packet is one zero byte, a four-byte offset and then the payload. Packets that are too
    // short or arrive outside a transfer are still counted above.
    if (stage_ != Stage::Receiving || packet.size() < 5) return;
    lastData_ = clock_.now();
    // Drawn after lastData_ is set, so a lost packet still puts off the request for a missing
    // tail.
    if (faults_.lossRate > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < faults_.lossRate) return;
    // The offset is little-endian: bytes 00 04 00 00 give 4 << 8 = 1024. The top byte is widened
    // first, since shifting it by 24 as an int could run into the sign bit.
    const std::uint64_t offset =
        packet[1] | (packet[2] << 8) | (packet[3] << 16) | (static_cast<std::uint64_t>(packet[4]) << 24);
    const std::uint64_t length = packet.size() - 5;
    const std::uint64_t have = image_.size();
    // With 1000 bytes held, a packet at 1500 asks for a resend from 1000. Those at 1700 and 1900
    // were already on their way and stay silent; one at 1500 or below that still leaves a gap asks
    // again.
    if (offset > have) {
        // A gap: ask once, and again only after the sender has gone back.
        if (!resendPending_ || offset <= gapTrigger_) {
            resendPending_ = true;
            gapTrigger_ = offset;
            ++resends_;
            note(out, "resend", have, have, "");
        }
        // Data beyond a gap is not kept, so the sender has to repeat everything from the reported
        // position.
        return;
    }
    if (offset + length <= have) return;  // already have it
    // Skips the part already held: with 1000 bytes held, 200 bytes at offset 900 add only their
    // last 100, giving 1100.
    image_.insert(image_.end(), packet.begin() + 5 + static_cast<std::ptrdiff_t>(have - offset), packet.end());
    resendPending_ = false;
    // Bytes beyond the announced size are cut off, so the size check in ended() can fail only for
    // missing ones.
    if (image_.size() > expectedSize_) image_.resize(expectedSize_);
    // Covers a failure strictly inside the image; control() handles a failAfter of zero and
    // ended() one at or past the full size.
    if (faults_.failWith && faults_.failAfter > 0 && faults_.failAfter < expectedSize_ &&
        image_.size() >= faults_.failAfter) {
        fail(out, *faults_.failWith);
        return;
    }
    // Reports come often enough for the window it gave.
    const std::uint64_t every =
        faults_.window ? std::min(kAckBytes, std::max<std::uint64_t>(faults_.window / 2, 1)) : kAckBytes;
    // A window of 1500 reports every 750 bytes, no window every 1024. Completing the image reports
    // too, however small the last step: 200-byte packets without a window report a 2500-byte image
    // at 1200, 2400 and 2500.
    if (image_.size() - lastAck_ >= every || image_.size() >= expectedSize_) {
        lastAck_ = image_.size();
        note(out, "receiving", lastAck_, 0, "");
    }
}

// The stage changes before the note so that silentAfterBegin does not swallow it, and the image is
// cleared after it because the note carries its size.
void SimulatedUpdater::fail(Outbox& out, const std::string& code) {
    stage_ = Stage::Idle;
    note(out, "failed", image_.size(), 0, code);
    image_.clear();
}

void SimulatedUpdater::ended(Outbox& out) {
    // No timer is set here, so the stage stays at Verifying until a link drop, an abort or a new
    // begin.
    if (faults_.silentAfterEnd) {
        stage_ = Stage::Verifying;
        return;
    }
    if (image_.size() != expectedSize_) return fail(out, "size");
    // Compared as text, so the hash in the begin message has to be spelt as toHex() writes it,
    // letter case included.
    if (firmware::toHex(firmware::sha256(image_)) != expectedHash_) return fail(out, "hash");
    if (faults_.failWith && faults_.failAfter >= expectedSize_) return fail(out, *faults_.failWith);
    stage_ = Stage::Verifying;
    note(out, "verifying", image_.size(), 0, "");
    // Runs later from runTimers() with mutex_ already held, so these steps must not lock it and
    // leave outside calls to the Outbox.
    schedule(kVerifyTime, [this](Outbox& later) {
        stage_ = Stage::Restarting;
        note(later, "restarting", image_.size(), 0, "");
        schedule(kInstallTime, [this](Outbox& drop) { restart(drop); });
    });
}

void SimulatedUpdater::restart(Outbox& out) {
    if (hooks_.dropLink) out.push_back(hooks_.dropLink);
    schedule(kRestartTime, [this](Outbox& back) {
        // With goBack the slot, version and trial flag stay as they were, and the device returns
        // on its old firmware.
        if (!faults_.goBack) {
            slot_ = otherSlot(slot_);
            version_ = newVersion_;
            trial_ = true;
        }
        stage_ = Stage::Idle;
        image_.clear();
        image_.shrink_to_fit();
        // Queued ahead of the reconnect, so the version is set before the link returns. It is
        // copied because the call runs after mutex_ is released.
        if (hooks_.setFirmware) back.push_back([set = hooks_.setFirmware, v = version_] { set(v); });
        // The device's reconnect restores this side too.
        if (hooks_.reconnect)
            back.push_back(hooks_.reconnect);
        else
            back.push_back([this] { linkRestored(); });
    });
}

void SimulatedUpdater::schedule(Duration after, std::function<void(Outbox&)> run) {
    timers_.push_back({clock_.now() + after, std::move(run)});
}

void SimulatedUpdater::linkDropped() {
    std::lock_guard lock(mutex_);
    connected_ = false;
    confirmAt_.reset();
    // Restarting is left out on purpose: restart() drops the link itself, and clearing the timers
    // then would lose the step that brings the device back.
    if (stage_ == Stage::Receiving || stage_ == Stage::Verifying) {
        // The check and the restart it would lead to end with the link.
        stage_ = Stage::Idle;
        image_.clear();
        timers_.clear();
    }
}

void SimulatedUpdater::linkRestored() {
    std::lock_guard lock(mutex_);
    connected_ = true;
    // The countdown starts afresh with each restored link, since a drop clears it. neverConfirm is
    // read only here and does not stop a countdown already running.
    if (trial_ && !faults_.neverConfirm) confirmAt_ = clock_.now() + kConfirmAfter;
}

void SimulatedUpdater::runTimers() {
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        const TimePoint now = clock_.now();
        for (;;) {
            // Searched anew each round because a step may add timers. Follow-ups count from the
            // current clock, so one large jump does not run the whole restart in a single pass.
            auto due = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.at <= now; });
            if (due == timers_.end()) break;
            // Taken out of the list before it runs: a step that schedules another may reallocate
            // timers_ and destroy the function being executed.
            auto run = std::move(due->run);
            timers_.erase(due);
            run(out);
        }
        if (stage_ == Stage::Receiving && lastData_ && image_.size() < expectedSize_ &&
            now - *lastData_ >= kMissingTail) {
            // Restarts the quiet period, so a tail that stays missing is asked for again every
            // second, not on each call.
            lastData_ = now;
            ++resends_;
            note(out, "resend", image_.size(), image_.size(), "");
        }
        if (confirmAt_ && now >= *confirmAt_) {
            trial_ = false;
            confirmAt_.reset();
        }
    }
    deliver(out);
}

// Has to cover the same conditions as runTimers(), or a loop sleeping until this time would wake
// too late. Returns the maximum when nothing is waiting.
TimePoint SimulatedUpdater::nextTimer() const {
    std::lock_guard lock(mutex_);
    TimePoint next = TimePoint::max();
    for (const Timer& t : timers_) next = std::min(next, t.at);
    if (stage_ == Stage::Receiving && lastData_ && image_.size() < expectedSize_)
        next = std::min(next, *lastData_ + kMissingTail);
    if (confirmAt_) next = std::min(next, *confirmAt_);
    return next;
}

std::string SimulatedUpdater::version() const {
    std::lock_guard lock(mutex_);
    return version_;
}
std::string SimulatedUpdater::slot() const {
    std::lock_guard lock(mutex_);
    return slot_;
}
bool SimulatedUpdater::trial() const {
    std::lock_guard lock(mutex_);
    return trial_;
}
// Falls back to zero after a failure, an abort, a link drop during the transfer or a finished
// restart.
std::uint64_t SimulatedUpdater::received() const {
    std::lock_guard lock(mutex_);
    return image_.size();
}
std::uint64_t SimulatedUpdater::dataPackets() const {
    std::lock_guard lock(mutex_);
    return packets_;
}
std::uint32_t SimulatedUpdater::resendsAsked() const {
    std::lock_guard lock(mutex_);
    return resends_;
}
std::vector<std::string> SimulatedUpdater::controlMessages() const {
    std::lock_guard lock(mutex_);
    return {controls_.begin(), controls_.end()};
}

std::shared_ptr<SimulatedUpdater> attachSimulatedUpdater(Clock& clock, const std::shared_ptr<SimulatedKestrov>& device,
                                                         bool paced) {
    auto updater = std::make_shared<SimulatedUpdater>(clock);
    if (paced) updater->paceWrites(LinkModel{});
    // Held weakly so that the hooks do not keep the device alive; once it is gone they do nothing.
    std::weak_ptr<SimulatedKestrov> weak = device;
    updater->setHooks({
        .dropLink =
            [weak] {
                if (auto d = weak.lock()) d->disconnect();
            },
        .reconnect =
            [weak] {
                if (auto d = weak.lock()) d->reconnect();
            },
        .setFirmware =
            [weak](const std::string& version) {
                if (auto d = weak.lock()) d->setFirmware(version);
            },
    });
    device->attachUpdatePeer(updater);
    return updater;
}

}  // namespace kc::sim
