#pragma once
// The body of the Key clicks thread: takes the keyboards over while Key
// clicks are on, runs every key event through the chord machine and gives
// the system everything that is not a chord, in the order it was typed.
#include <atomic>
#include <bitset>
#include <functional>
#include <optional>
#include <string_view>

#include "common/clock.h"
#include "keyclicks/chord_machine.h"
#include "keyclicks/key_clicks_flags.h"
#include "keyclicks/modifier_keys.h"
#include "platform/keyboard.h"

namespace kc::keyclicks {

class HookLoop {
public:
    using SendClick = std::function<void(std::string_view command)>;

    HookLoop(KeyClicksFlags& flags, platform::KeyboardSource& source, platform::VirtualKeyboard& keyboard,
             Clock& clock, SendClick sendClick)
        : flags_(flags), source_(source), keyboard_(keyboard), clock_(clock), sendClick_(std::move(sendClick)) {}

    // Runs until `stop` is set and the source woken.
    void run(const std::atomic<bool>& stop);

private:
    void applySetting();
    void install();
    void remove();
    void dropAfterWriteFailure(const Error& error);
    void handle(const platform::InputEvent& event);
    void carryOut(const HookActions& actions);
    void replay(std::uint32_t keyCode, bool down);
    void write(platform::InputEvent event);
    void releaseHeldKeys();

    KeyClicksFlags& flags_;
    platform::KeyboardSource& source_;
    platform::VirtualKeyboard& keyboard_;
    Clock& clock_;
    SendClick sendClick_;

    bool installed_ = false;
    ChordMachine machine_;
    ModifierKeys modifiers_;
    std::optional<TimePoint> chordDeadline_;
    // Keys the virtual keyboard holds down, released before the hook goes
    // away so that no key stays stuck once the keyboards are let go.
    std::bitset<1024> virtualDown_;
};

}  // namespace kc::keyclicks
