/*
 * Drives one firmware transfer over a link and follows the update until the device has restarted
 * and confirmed it. start() checks the device's status and writes begin; a receiving note with a
 * zero count opens sending; sendNext() puts out packets while the window has room, and further
 * notes raise the acknowledged count until finish() writes end. transfer_ lives within one link,
 * while the record in state_ outlasts it, so after a restart linkOpened() judges from the record
 * how the update went. runTimers() ends what stays silent too long. Once transfer_ is cleared,
 * references into it are dead.
 */
#include "firmware/update_transfer.h"

#include <algorithm>
#include <cstdio>

#include "device/companion_service.h"
#include "log/log.h"

namespace kc::firmware {

namespace {

using std::to_string;
using std::chrono::seconds;

// The longest silence allowed while starting or sending, and below it while ending or verifying.
// The log lines spell out 20, 60, 30 and 120 themselves, so they have to change together with
// these values.
constexpr Duration kSendingSilence = seconds(20);
constexpr Duration kInstallingSilence = seconds(60);
constexpr Duration kConfirmReadEvery = seconds(2);
constexpr Duration kConfirmWithin = seconds(30);
// A restart takes seconds; this leaves room for a slow reconnection.
constexpr Duration kComeBackWithin = seconds(120);
constexpr std::uint32_t kDefaultMtu = 23;

const std::string kCouldNotStart = "Couldn't start the update on Kestrov. Try again.";
const std::string kSendingFailed = "Sending to Kestrov failed. Try again.";
const std::string kDidNotComeBack =
    "Kestrov didn't come back after the update, so the app can't tell whether it kept the new firmware. Status "
    "shows the firmware it runs once it's connected again.";

void linkWarn(const std::string& text) { log::warn(log::target::bleLink, text); }
void linkInfo(const std::string& text) { log::info(log::target::bleLink, text); }

std::string oneDecimal(double value) {
    char text[64];
    (void)std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// An empty slot name counts as unknown, so linkOpened() falls back to comparing versions.
bool known(const std::optional<std::string>& slot) { return slot && !slot->empty(); }

}  // namespace

std::string_view phaseName(TransferPhase phase) {
    switch (phase) {
        case TransferPhase::Starting: return "Starting";
        case TransferPhase::Sending: return "Sending";
        case TransferPhase::Ending: return "Ending";
        case TransferPhase::Verifying: return "Verifying";
    }
    return "Starting";
}

std::optional<TransferPhase> UpdateTransfer::phase() const {
    if (!transfer_) return std::nullopt;
    return transfer_->phase;
}

namespace {

// Read and decode in the link's own words, as every other read of the device.
Result<UpdateTarget> readUpdateTarget(ports::GattCharacteristic& update) {
    auto bytes = device::read(update);
    if (!bytes) return bytes.error();
    auto target = parseUpdateTarget(*bytes);
    if (!target) return Error{"bad JSON from Kestrov: " + target.error().message};
    return target;
}

}  // namespace

Result<firmware::UpdateTargetSummary> UpdateTransfer::readTarget(ports::GattCharacteristic& update) {
    auto target = readUpdateTarget(update);
    if (!target) return target.error();
    return firmware::UpdateTargetSummary{target->slot, target->trial};
}

Result<UpdateTarget> UpdateTransfer::readFullTarget() {
    if (!update_) return Error{"no Update characteristic"};
    return readUpdateTarget(*update_);
}

// --- H: after every connection -------------------------------------------

void UpdateTransfer::linkOpened(std::shared_ptr<ports::GattCharacteristic> update,
                                const device::DeviceState& deviceState,
                                const std::optional<firmware::UpdateTargetSummary>& target) {
    update_ = std::move(update);
    transfer_.reset();
    lastConfirmRead_.reset();

    const UpdateState record = state_.snapshot();
    // Only an update that was past sending is judged here; in any other stage the link opens
    // without touching the record.
    if (record.stage != UpdateStage::Restarting && record.stage != UpdateStage::Confirming) return;

    std::optional<std::string> slot;
    bool trial = false;
    if (update_ && target) {
        slot = target->slot;
        trial = target->trial;
    }
    const std::string running = deviceState.info ? deviceState.info->firmware : std::string();
    const std::string shownSlot = known(slot) ? *slot : "?";

    // Two known slots decide: installed from "a" and running in "a" again means it went back,
    // running in "b" means it didn't. Without both, a recorded version that differs from the
    // running one means it went back, unless the recorded one is empty.
    bool wentBack = known(record.previousSlot) && known(slot) ? *record.previousSlot == *slot
                                                              : !record.version.empty() && record.version != running;
    if (wentBack) {
        log::warn(log::target::ble,
                  "firmware update: Kestrov went back to its previous firmware (" + running + " in " + shownSlot + ")");
        state_.failed("Kestrov couldn't start the new firmware and went back to its previous one.");
    } else if (trial) {
        log::info(log::target::ble, "firmware update: Kestrov runs " + running + " on trial in " + shownSlot +
                                        ", waiting for it to confirm");
        // A reconnection during the trial comes here again and restarts the 30 s of
        // checkConfirmation().
        state_.confirming(clock_.now());
    } else {
        state_.done(running);
    }
}

// --- I: the link dropped ------------------------------------------------

void UpdateTransfer::linkEnded() {
    transfer_.reset();
    update_.reset();
    device_.reset();
    lastConfirmRead_.reset();
    UpdateStage stage = state_.snapshot().stage;
    // Restarting and Confirming are left alone: a restart drops the link by itself, and
    // linkOpened() or runDeadlines() settles those stages. The test is on the record and not on
    // transfer_, so an install whose request hasn't been handled yet fails as well.
    if (stage == UpdateStage::Starting || stage == UpdateStage::Sending || stage == UpdateStage::Verifying) {
        log::warn(log::target::ble, "firmware update stopped: the link dropped");
        state_.failed("The connection to Kestrov dropped. Keep Kestrov near this computer and try again.");
    }
}

// --- A and E: requests --------------------------------------------------

void UpdateTransfer::handleRequest(const std::shared_ptr<const UpdateRequest>& request) {
    if (!update_ || !request) return;
    if (const auto* start = std::get_if<StartUpdate>(&request->action))
        this->start(request, start->image);
    else
        cancel();
}

void UpdateTransfer::start(const std::shared_ptr<const UpdateRequest>& request, const FirmwareImage& image) {
    if (transfer_) {
        linkWarn("firmware update: one is already running");
        return;
    }
    // The checks come before begin, so a refusal only has to fail the record and sends no abort.
    auto target = readFullTarget();
    if (!target) {
        linkWarn("firmware update: can't start: " + target.error().message);
        state_.failed(kCouldNotStart);
        return;
    }
    const std::uint64_t size = image.bytes.size();
    if (target->trial) {
        linkWarn("firmware update: Kestrov's firmware is still on trial");
        state_.failed("Kestrov is still checking its current firmware. Try again in a few seconds.");
        return;
    }
    // A max of 0 is treated as no limit, and a file of exactly max bytes is accepted.
    if (target->max != 0 && target->max < size) {
        linkWarn("firmware update: " + to_string(size) + " bytes, Kestrov takes " + to_string(target->max));
        state_.failed("This firmware is too big for Kestrov.");
        return;
    }
    if (target->state != "idle") linkWarn("firmware update: Kestrov was " + target->state + " (starting again)");

    const std::uint32_t mtu = linkMtu();
    const std::uint64_t packetData = packetDataSize(mtu);
    const std::uint64_t window = target->window == 0 ? kDefaultWindow : target->window;

    // transfer_ is set only after this write succeeded, so a failure leaves sending and the timers
    // with no transfer to act on.
    ports::GattStatus begun = writeControl(beginMessage(image.sha256, size, image.version));
    if (!begun) {
        linkWarn("firmware update: can't start: " + begun.error().describe());
        state_.failed(kCouldNotStart);
        return;
    }
    linkInfo("firmware update: begin " + image.version + " (" + to_string(size) + " bytes, SHA-256 " + image.sha256 +
             "), " + to_string(packetData) + " bytes per packet (MTU " + to_string(mtu) + "), window " +
             to_string(window));
    Transfer transfer;
    // Holding the request keeps the image alive: transfer.image is a plain pointer into it, and
    // packets are cut from its bytes until the transfer ends.
    transfer.request = request;
    transfer.image = &image;
    transfer.size = size;
    transfer.lastWord = transfer.started = clock_.now();
    transfer.packetData = packetData;
    transfer.window = window;
    transfer_ = std::move(transfer);
}

std::uint32_t UpdateTransfer::linkMtu() {
    if (!device_) {
        linkWarn("firmware update: can't read the MTU (no device), using 23");
        return kDefaultMtu;
    }
    auto mtu = device_->mtu();
    if (!mtu) {
        linkWarn("firmware update: can't read the MTU (" + mtu.error().describe() + "), using 23");
        return kDefaultMtu;
    }
    return *mtu;
}

void UpdateTransfer::cancel() {
    if (!transfer_) return;
    // Once finish() has set Ending, the end message may have reached the device, so a cancel is
    // logged and ignored.
    if (transfer_->phase == TransferPhase::Ending || transfer_->phase == TransferPhase::Verifying) {
        linkInfo("firmware update: too late to cancel, Kestrov is installing it");
        return;
    }
    linkInfo("firmware update cancelled at " + to_string(transfer_->acked) + " of " + to_string(transfer_->size) +
             " bytes");
    transfer_.reset();
    ports::GattStatus aborted = writeControl(abortMessage());
    if (!aborted) linkWarn("firmware update: abort: " + aborted.error().describe());
    state_.cancelled();
}

// --- B and D: sending ---------------------------------------------------

bool UpdateTransfer::canSend() {
    if (!transfer_ || transfer_->phase != TransferPhase::Sending || transfer_->next >= transfer_->size) return false;
    // The last packet may be short, and the test counts its true size. With 239 bytes per packet,
    // a window of 4096 and nothing acknowledged, 17 packets reach 4063; the next would end at
    // 4302, so sending pauses until a note raises acked.
    const std::uint64_t n = std::min(transfer_->packetData, transfer_->size - transfer_->next);
    return transfer_->next + n <= transfer_->acked + transfer_->window;
}

void UpdateTransfer::sendNext() {
    if (!canSend()) return;
    Transfer& t = *transfer_;
    const std::uint64_t offset = t.next;
    const std::uint64_t n = std::min(t.packetData, t.size - offset);
    ports::Bytes packet = dataPacket(static_cast<std::uint32_t>(offset), std::span(t.image->bytes).subspan(offset, n));

    std::optional<std::string> failure;
    auto issued = writeData(packet);
    if (!issued) {
        failure = issued.error().describe();
    } else {
        t.pending.push_back(*issued);
        // Takes finished writes off the front in order, and blocks on the oldest once more than
        // kMaxOutstandingWrites are out. A failure found here may belong to a packet sent some
        // calls earlier, while the log gives the current packet's offset.
        while (!t.pending.empty()) {
            const auto& oldest = t.pending.front();
            if (t.pending.size() <= kMaxOutstandingWrites && !oldest->finished()) break;
            ports::GattStatus status = oldest->wait();
            t.pending.pop_front();
            if (!status) {
                failure = status.error().describe();
                break;
            }
        }
    }
    if (failure) {
        linkWarn("firmware update: sending at " + to_string(offset) + ": " + *failure);
        failTransfer(kSendingFailed);
        return;
    }
    t.next = offset + n;
}

void UpdateTransfer::finish() {
    Transfer& t = *transfer_;
    // An acknowledged count of the full size doesn't mean that the local writes have all reported
    // back; a failure among them must stop the update before end is written.
    while (!t.pending.empty()) {
        ports::GattStatus status = t.pending.front()->wait();
        t.pending.pop_front();
        if (!status) {
            linkWarn("firmware update: sending: " + status.error().describe());
            failTransfer(kSendingFailed);
            return;
        }
    }
    // The floor keeps the division defined when the clock hasn't moved. 512000 bytes in 10 s are
    // logged as 50.0 KB/s.
    const double secs = std::max(0.001, std::chrono::duration<double>(clock_.now() - t.started).count());
    linkInfo("firmware update: " + to_string(t.size) + " bytes sent in " + oneDecimal(secs) + " s (" +
             oneDecimal(static_cast<double>(t.size) / 1024.0 / secs) + " KB/s, " + to_string(t.resends) + " resends)");
    // Set before the write: from here cancel() refuses, canSend() is false, a repeated full count
    // can't call finish() again and the 60 s limit applies.
    t.phase = TransferPhase::Ending;
    ports::GattStatus ended = writeControl(endMessage());
    if (!ended) {
        linkWarn("firmware update: end: " + ended.error().describe());
        failTransfer(kSendingFailed);
    }
}

void UpdateTransfer::failTransfer(const std::string& sentence) {
    // The abort is written only if there was a transfer, and its result is dropped because the
    // record fails either way.
    bool wasRunning = transfer_.has_value();
    transfer_.reset();
    if (wasRunning) (void)writeControl(abortMessage());
    state_.failed(sentence);
}

ports::GattResult<std::shared_ptr<PendingWrite>> UpdateTransfer::writeData(const ports::Bytes& packet) {
    // Both paths give a PendingWrite, so sendNext() needs no second case: a plain characteristic's
    // write is over by now and its wait() returns at once.
    if (auto* queued = dynamic_cast<QueuedWriter*>(update_.get())) return queued->writeQueued(packet);
    ports::GattStatus status = update_->write(packet, ports::WriteKind::WithoutResponse);
    if (!status) return status.error();
    return std::shared_ptr<PendingWrite>(std::make_shared<CompletedWrite>(status));
}

ports::GattStatus UpdateTransfer::writeControl(const ports::Bytes& message) {
    if (!update_) return ports::GattFailure{ports::GattFailure::Kind::System, 0, "no Update characteristic"};
    return update_->write(message, ports::WriteKind::WithResponse);
}

// Silence limits and confirmation reads are checked only when runTimers() runs, so a long wait
// would make them late.
bool UpdateTransfer::wantsShortWait() { return transfer_.has_value() || state_.isConfirming(); }

// --- C: notes -----------------------------------------------------------

void UpdateTransfer::handleBytes(const ports::Bytes& bytes) {
    auto note = parseUpdateNote(bytes);
    if (!note) {
        linkWarn("bad update notification from Kestrov: " + note.error().message);
        return;
    }
    // With no transfer a note doesn't change the record, so a late "failed" after a cancel leaves
    // it at Cancelled.
    if (!transfer_) {
        if (note->state == "failed") linkInfo("Kestrov: update stopped (" + note->error + ")");
        return;
    }
    handleNote(*note);
}

void UpdateTransfer::handleNote(const UpdateNote& note) {
    Transfer& t = *transfer_;
    // Any note that decodes counts as a sign of life, even one with an unknown state; sending
    // packets doesn't.
    t.lastWord = clock_.now();
    if (note.state == "resend") {
        linkWarn("firmware update: Kestrov asks to resend from " + to_string(note.from) + " (sent up to " +
                 to_string(t.next) + ")");
        // Goes back but not forward, and not below what was acknowledged. With acked 4096 and next
        // 8192, a from of 6000 gives 6000, 1000 gives 4096 and 9000 stays at 8192.
        t.next = std::min(t.next, std::max(t.acked, note.from));
        ++t.resends;
    } else if (note.state == "failed") {
        linkWarn("firmware update failed on Kestrov: " + note.error + " (" + to_string(t.acked) + " of " +
                 to_string(t.size) + " bytes)");
        // No abort is sent, unlike in failTransfer(), because the device itself gave up. The log
        // line reads t, so it has to come before this reset.
        transfer_.reset();
        state_.failed(failureSentence(note.error));
    } else if (note.state == "receiving") {
        if (t.phase == TransferPhase::Starting) {
            // Sending opens only on a count of 0; any other count is ignored until then.
            if (note.done != 0) return;
            linkInfo("firmware update: Kestrov is receiving");
            t.phase = TransferPhase::Sending;
            t.next = 0;
            state_.progress(t.acked);
        } else {
            // A late note with a lower count can't shrink the window again.
            t.acked = std::max(t.acked, note.done);
            state_.progress(t.acked);
        }
        // An empty file finishes at the first note, as 0 >= 0. finish() may clear transfer_, so t
        // must not be used after it.
        if (t.phase == TransferPhase::Sending && t.acked >= t.size) finish();
    } else if (note.state == "verifying") {
        linkInfo("firmware update: Kestrov checks the image");
        t.phase = TransferPhase::Verifying;
        state_.verifying();
    } else if (note.state == "restarting") {
        linkInfo("firmware update: installed, Kestrov restarts");
        // The transfer ends but the record goes on: the coming link drop then finds Restarting and
        // doesn't count as a failure.
        transfer_.reset();
        state_.restarting(clock_.now());
    } else {
        linkWarn("firmware update: unknown state " + note.state + " from Kestrov");
    }
}

// --- G: timers ----------------------------------------------------------

void UpdateTransfer::runTimers() {
    checkSilence();
    checkConfirmation();
    runDeadlines();
}

void UpdateTransfer::runDeadlines() {
    const UpdateState record = state_.snapshot();
    // Stays empty in the other stages, so calling this at every pass does nothing for them.
    std::optional<TimePoint> since;
    if (record.stage == UpdateStage::Restarting)
        since = record.restartingSince;
    else if (record.stage == UpdateStage::Confirming && !update_)
        since = record.confirmSince;  // on a link, the confirmation reads decide
    if (!since || clock_.now() - *since <= kComeBackWithin) return;
    log::warn(log::target::ble, "firmware update: Kestrov didn't come back within 120 s (" +
                                    std::string(stageName(record.stage)) + ", " + record.version + ")");
    state_.failed(kDidNotComeBack);
}

void UpdateTransfer::checkSilence() {
    if (!transfer_) return;
    const Transfer& t = *transfer_;
    const bool sending = t.phase == TransferPhase::Starting || t.phase == TransferPhase::Sending;
    const Duration limit = sending ? kSendingSilence : kInstallingSilence;
    if (clock_.now() - t.lastWord <= limit) return;
    linkWarn("firmware update: no word from Kestrov for " + to_string(sending ? 20 : 60) + " s (" +
             std::string(phaseName(t.phase)) + ", " + to_string(t.acked) + " of " + to_string(t.size) + " bytes)");
    failTransfer("Kestrov stopped answering. Try again.");
}

void UpdateTransfer::checkConfirmation() {
    if (!state_.isConfirming()) return;
    const TimePoint now = clock_.now();
    if (lastConfirmRead_ && now - *lastConfirmRead_ < kConfirmReadEvery) return;
    // Noted before the read, so a failing read is also retried only after 2 s.
    lastConfirmRead_ = now;

    // Assumed to be still on trial: a failed read proves nothing and leaves it to the 30 s limit
    // to end the wait.
    bool trial = true;
    auto target = readFullTarget();
    if (!target)
        linkWarn("firmware update: reading whether Kestrov confirmed it: " + target.error().message);
    else
        trial = target->trial;

    const UpdateState record = state_.snapshot();
    // The record may have changed during the read, and done() would overwrite the newer stage.
    if (record.stage != UpdateStage::Confirming) return;
    if (!trial) {
        state_.done(record.version);
    } else if (record.confirmSince && now - *record.confirmSince > kConfirmWithin) {
        log::warn(log::target::ble, "firmware update: Kestrov didn't confirm " + record.version + " within 30 s");
        state_.unconfirmed();
    }
}

}  // namespace kc::firmware
