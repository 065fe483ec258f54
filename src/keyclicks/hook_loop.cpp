#include "keyclicks/hook_loop.h"

#include <string>

#include "log/log.h"

namespace kc::keyclicks {

namespace {

using platform::InputEvent;
namespace input = platform::input;

// The keys a PC keyboard sends with an extended prefix (navigation block,
// right-hand modifiers, keypad Enter and slash, media keys) all sit from
// the keypad Enter upwards.
constexpr std::uint16_t kFirstExtendedKey = 96;

}  // namespace

void HookLoop::run(const std::atomic<bool>& stop) {
    applySetting();
    while (!stop.load()) {
        platform::KeyboardInput input = source_.wait(chordDeadline_);
        if (stop.load()) break;
        for (const InputEvent& event : input.events) {
            if (!installed_) break;
            handle(event);
        }
        if (input.woken) applySetting();
        if (chordDeadline_ && clock_.now() >= *chordDeadline_) carryOut(machine_.onTimer());
    }
    // Keyboards first: none may stay taken over without the virtual keyboard.
    if (installed_) {
        source_.release();
        keyboard_.close();
        installed_ = false;
    }
}

void HookLoop::applySetting() {
    const bool enabled = flags_.keyClicksEnabled.load();
    if (enabled && !installed_) install();
    else if (!enabled && installed_) remove();
}

void HookLoop::install() {
    // The virtual keyboard comes first: a keyboard taken over with nowhere to
    // send its keys would be lost to the user.
    Status opened = keyboard_.open();
    if (opened) {
        Status grabbed = source_.grab();
        if (!grabbed) {
            keyboard_.close();
            opened = grabbed.error();
        }
    }
    if (!opened) {
        log::error(log::target::keyclicksHook, "key clicks: can't install the keyboard hook: " + opened.error().message);
        return;
    }
    installed_ = true;
    // Keys released while nothing was taken over never came past us, and a
    // keyboard is taken over only with all its keys up.
    modifiers_ = {};
    log::info(log::target::keyclicksHook, "key clicks: keyboard hook installed");
}

void HookLoop::remove() {
    carryOut(machine_.onRemove());
    if (!installed_) return;  // a failed write already let the keyboards go
    releaseHeldKeys();
    source_.release();
    keyboard_.close();
    installed_ = false;
    log::info(log::target::keyclicksHook, "key clicks: keyboard hook removed");
}

void HookLoop::dropAfterWriteFailure(const Error& error) {
    log::error(log::target::keyclicksHook, "key clicks: can't write to the virtual keyboard: " + error.message);
    source_.release();
    keyboard_.close();
    installed_ = false;
    virtualDown_.reset();
    machine_.onRemove();
    chordDeadline_.reset();
    log::info(log::target::keyclicksHook, "key clicks: keyboard hook removed");
}

void HookLoop::handle(const InputEvent& event) {
    if (event.type != input::kKey || event.value < input::kRelease || event.value > input::kRepeat) {
        write(event);
        return;
    }
    KeyEvent key;
    key.scanCode = event.code;
    key.keyCode = event.code;
    key.motion = event.value == input::kRelease ? KeyMotion::Release
                 : event.value == input::kPress ? KeyMotion::Press
                                                : KeyMotion::Repeat;
    key.extended = event.code >= kFirstExtendedKey;
    key.modifiers = modifiers_.held();
    Decision decision = machine_.onKey(key, flags_.keyClicksEnabled.load(), flags_.deviceReady.load());
    modifiers_.update(event.code, key.isDown());
    carryOut(decision.actions);
    if (!decision.swallow && installed_) write(event);
}

void HookLoop::carryOut(const HookActions& actions) {
    for (const HookAction& action : actions) {
        switch (action.kind) {
            case HookAction::Kind::ReplayKey:
                if (installed_) replay(action.keyCode, action.down);
                break;
            case HookAction::Kind::SendClick:
                sendClick_(action.command);
                break;
            case HookAction::Kind::StartChordTimer:
                // The window in force now; a later change waits for the next timer.
                chordDeadline_ = clock_.now() + Milliseconds(flags_.chordWindowMs.load());
                break;
            case HookAction::Kind::StopChordTimer:
                chordDeadline_.reset();
                break;
        }
    }
}

void HookLoop::replay(std::uint32_t keyCode, bool down) {
    write({input::kKey, static_cast<std::uint16_t>(keyCode), down ? input::kPress : input::kRelease});
    if (installed_) write({input::kSyn, input::kSynReport, 0});
}

void HookLoop::write(InputEvent event) {
    if (Status written = keyboard_.write(event); !written) {
        dropAfterWriteFailure(written.error());
        return;
    }
    if (event.type == input::kKey) virtualDown_[event.code % virtualDown_.size()] = event.value != input::kRelease;
}

void HookLoop::releaseHeldKeys() {
    for (std::size_t code = 0; code < virtualDown_.size() && installed_; ++code) {
        if (virtualDown_[code]) replay(static_cast<std::uint32_t>(code), false);
    }
}

}  // namespace kc::keyclicks
