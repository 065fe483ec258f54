#include "keyclicks/hook_loop.h"

#include <algorithm>
#include <string>

#include "log/log.h"

namespace kc::keyclicks {

namespace {

using ports::InputEvent;
using ports::KeyboardId;
namespace input = ports::input;

// The keys a PC keyboard sends with an extended prefix (navigation block,
// right-hand modifiers, keypad Enter and slash, media keys) all sit from
// the keypad Enter upwards.
constexpr std::uint16_t kFirstExtendedKey = 96;

}  // namespace

void HookLoop::run(const std::atomic<bool>& stop) {
    inPlace_ = source_.judgeInPlace(judge_);
    applySetting();
    while (!stop.load()) {
        ports::KeyboardInput input = source_.wait(nextDeadline());
        sendClicks();
        if (stop.load()) break;
        // Events read after the watchdog let go are stale: the system has had
        // the keyboards since.
        if (input.lost) letGo(ports::KeyboardProblem::Stalled, *input.lost);
        for (const InputEvent& event : input.events) {
            if (!installed_) break;
            handle(event);
        }
        for (KeyboardId gone : input.removed) keyboardGone(gone);
        if (input.woken) applySetting();
        if (input.changed) changeSeen();
        if (retryDue_ && clock_.now() >= *retryDue_) retryAfterChange();
        if (chordDeadline_ && clock_.now() >= *chordDeadline_) carryOut(machine_.onTimer());
    }
    // Keyboards first: none may stay taken over without the virtual keyboard.
    if (installed_) {
        source_.release();
        keyboard_.close();
        installed_ = false;
    }
}

bool HookLoop::wanted() const {
    return flags_.keyClicksEnabled.load() && flags_.deviceReady.load() && flags_.sessionActive.load();
}

void HookLoop::applySetting() {
    const bool want = wanted();
    if (want && !installed_)
        install();
    else if (!want && installed_)
        remove();
    const bool on = flags_.keyClicksEnabled.load();
    if (std::string why = on ? sessionProblem_.get() : ""; !why.empty()) {
        reason_ = ports::KeyboardProblem::Session;
        problem_ = why;
    } else if (!on || reason_ == ports::KeyboardProblem::Session) {
        reason_ = ports::KeyboardProblem::None;
        problem_.clear();
    }
    report();
}

std::optional<TimePoint> HookLoop::nextDeadline() const {
    if (!retryDue_) return chordDeadline_;
    if (!chordDeadline_) return retryDue_;
    return std::min(*chordDeadline_, *retryDue_);
}

// The first change is tried at once; those that follow within the spacing
// make one try when it has passed.
void HookLoop::changeSeen() {
    if (retryDue_) return;
    const TimePoint now = clock_.now();
    retryDue_ = lastRetry_ && now - *lastRetry_ < kRetrySpacing ? *lastRetry_ + kRetrySpacing : now;
}

// Only an obstacle outside the program can go away by itself; a stall or a
// broken virtual keyboard waits for the user or the next change of state.
void HookLoop::retryAfterChange() {
    retryDue_.reset();
    if (installed_ || !wanted()) return;
    if (reason_ != ports::KeyboardProblem::Access && reason_ != ports::KeyboardProblem::System &&
        reason_ != ports::KeyboardProblem::NoVirtualKeyboard)
        return;
    lastRetry_ = clock_.now();
    install(true);
    report();
}

void HookLoop::install(bool retry) {
    // The virtual keyboard comes first: a keyboard taken over with nowhere to
    // send its keys would be lost to the user.
    ports::KeyboardStatus opened = keyboard_.open();
    if (opened) {
        ports::KeyboardStatus grabbed = source_.grab();
        if (!grabbed) {
            keyboard_.close();
            opened = grabbed.error();
        }
    }
    if (!opened) {
        // A try after a change on the system's side says again only what is new.
        const bool repeated = retry && reason_ == opened.error().problem && problem_ == opened.error().message;
        reason_ = opened.error().problem;
        problem_ = opened.error().message;
        if (!repeated)
            log::error(log::target::keyclicksHook, "key clicks: can't install the keyboard hook: " + problem_);
        return;
    }
    installed_ = true;
    reason_ = ports::KeyboardProblem::None;
    problem_.clear();
    // A keyboard is taken over only with all its keys up, and whatever
    // happened while nothing was taken over never came past us.
    keyboards_.clear();
    machine_ = ChordMachine();
    chordDeadline_.reset();
    log::info(log::target::keyclicksHook, "key clicks: keyboard hook installed");
    log::info(log::target::keyclicks, "key clicks: active");
}

void HookLoop::remove() {
    carryOut(machine_.onRemove());
    if (!installed_) return;  // a failed write already let the keyboards go
    // Keys a hook only looked at are the system's own; a held-back key given
    // back as pressed stays down until the user lets go of it.
    if (!inPlace_) releaseHeldKeys();
    source_.release();
    keyboard_.close();
    installed_ = false;
    keyboards_.clear();
    log::info(log::target::keyclicksHook, "key clicks: keyboard hook removed");
}

void HookLoop::letGo(ports::KeyboardProblem reason, const std::string& why) {
    reason_ = reason;
    problem_ = why;
    log::error(log::target::keyclicksHook, "key clicks: " + why);
    // Already let go (a write that failed because the watchdog had taken the
    // virtual keyboard away): only the reason is new.
    if (!installed_) return report();
    // A hook's held-back key is still ours to give: it goes on as pressed.
    if (inPlace_) carryOut(machine_.onRemove());
    source_.release();
    keyboard_.close();
    installed_ = false;
    keyboards_.clear();
    machine_ = ChordMachine();
    chordDeadline_.reset();
    log::info(log::target::keyclicksHook, "key clicks: keyboard hook removed");
    report();
}

void HookLoop::keyboardGone(KeyboardId keyboard) {
    auto found = keyboards_.find(keyboard);
    if (found == keyboards_.end()) return;
    const KeyboardKeys gone = found->second;
    keyboards_.erase(found);
    // Another keyboard's held-back key still goes on; this keyboard's own is
    // dropped, since its release will never come.
    if (auto pending = machine_.pendingSource(); pending && *pending != keyboard) carryOut(machine_.onTimer());
    machine_.forgetKeyboard(gone.typed);
    chordDeadline_.reset();
    for (std::size_t code = 0; code < gone.virtualDown.size() && installed_; ++code) {
        if (!gone.virtualDown[code] || heldByAnother(code, keyboard)) continue;
        if (Status up = keyboard_.write({input::kKey, static_cast<std::uint16_t>(code), input::kRelease}); !up)
            return letGo(ports::KeyboardProblem::VirtualKeyboard,
                         "can't write to the virtual keyboard: " + up.error().message);
        if (Status sync = keyboard_.write({input::kSyn, input::kSynReport, 0}); !sync)
            return letGo(ports::KeyboardProblem::VirtualKeyboard,
                         "can't write to the virtual keyboard: " + sync.error().message);
    }
}

void HookLoop::handle(const InputEvent& event) {
    if (event.type != input::kKey || event.value < input::kRelease || event.value > input::kRepeat) {
        write(event);
        return;
    }
    if (!decide(event) && installed_) write(event);
}

bool HookLoop::take(const InputEvent& event) {
    if (!installed_ || event.type != input::kKey) return false;
    return decide(event);
}

void HookLoop::missed(const InputEvent& event) {
    if (!installed_) return;
    // The source renews its hook after this; until then nothing is held, and
    // a held-back key goes on as pressed. Its own release, already passed,
    // came before that press, so it follows again.
    const std::optional<std::uint32_t> held = machine_.pendingScanCode();
    carryOut(machine_.onRemove());
    if (held && *held == event.code && event.value == input::kRelease) replay(event.code, false, event.keyboard);
    machine_ = ChordMachine();
    chordDeadline_.reset();
}

void HookLoop::sendClicks() {
    for (std::string_view command : clicks_) sendClick_(command);
    clicks_.clear();
}

bool HookLoop::decide(const InputEvent& event) {
    KeyEvent key;
    key.scanCode = event.code;
    key.keyCode = event.code;
    key.motion = event.value == input::kRelease ? KeyMotion::Release
                 : event.value == input::kPress ? KeyMotion::Press
                                                : KeyMotion::Repeat;
    key.extended = event.code >= kFirstExtendedKey;
    key.modifiers = heldModifiers();
    key.source = event.keyboard;
    Decision decision = machine_.onKey(key, flags_.keyClicksEnabled.load(), flags_.deviceReady.load());
    KeyboardKeys& keys = keyboards_[event.keyboard];
    keys.modifiers.update(event.code, key.isDown());
    keys.typed[event.code % kKeySlots] = key.isDown();
    carryOut(decision.actions);
    return decision.swallow;
}

void HookLoop::carryOut(const HookActions& actions) {
    for (const HookAction& action : actions) {
        switch (action.kind) {
            case HookAction::Kind::ReplayKey:
                if (installed_) replay(action.keyCode, action.down, action.source);
                break;
            case HookAction::Kind::SendClick:
                if (inPlace_)
                    clicks_.push_back(action.command);
                else
                    sendClick_(action.command);
                break;
            case HookAction::Kind::StartChordTimer:
                // The window in force now; a later change waits for the next timer.
                chordDeadline_ = clock_.now() + Milliseconds(flags_.chordWindowMs.load());
                break;
            case HookAction::Kind::StopChordTimer: chordDeadline_.reset(); break;
        }
    }
}

void HookLoop::replay(std::uint32_t keyCode, bool down, KeyboardId keyboard) {
    write({input::kKey, static_cast<std::uint16_t>(keyCode), down ? input::kPress : input::kRelease, keyboard});
    if (installed_) write({input::kSyn, input::kSynReport, 0, keyboard});
}

void HookLoop::write(InputEvent event) {
    if (Status written = keyboard_.write({event.type, event.code, event.value}); !written) {
        letGo(ports::KeyboardProblem::VirtualKeyboard,
              "can't write to the virtual keyboard: " + written.error().message);
        return;
    }
    if (event.type == input::kKey)
        keyboards_[event.keyboard].virtualDown[event.code % kKeySlots] = event.value != input::kRelease;
}

bool HookLoop::heldByAnother(std::size_t code, KeyboardId except) const {
    for (const auto& [id, keys] : keyboards_)
        if (id != except && keys.virtualDown[code]) return true;
    return false;
}

void HookLoop::releaseHeldKeys() {
    KeySet down;
    for (const auto& [id, keys] : keyboards_) down |= keys.virtualDown;
    for (std::size_t code = 0; code < down.size() && installed_; ++code)
        if (down[code]) replay(static_cast<std::uint32_t>(code), false, 0);
    keyboards_.clear();
}

Modifiers HookLoop::heldModifiers() const {
    Modifiers any;
    for (const auto& [id, keys] : keyboards_) {
        Modifiers held = keys.modifiers.held();
        any.shift |= held.shift;
        any.ctrl |= held.ctrl;
        any.alt |= held.alt;
        any.leftMeta |= held.leftMeta;
        any.rightMeta |= held.rightMeta;
    }
    return any;
}

void HookLoop::report() {
    if (reportState_) reportState_({installed_, reason_, problem_});
}

}  // namespace kc::keyclicks
