#pragma once
// Decides, one key event at a time, whether a home-row key is held back,
// becomes a chord or goes on to the system. Pure: the caller carries out the
// actions and owns the timer.
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kc::keyclicks {

// Linux key codes reach 0x2FF, so key tables are wider than a byte of scan code.
inline constexpr std::size_t kKeySlots = 1024;
using KeySet = std::bitset<kKeySlots>;

enum class KeyMotion : std::uint8_t { Release, Press, Repeat };

// Which modifiers the system holds down when the event arrives.
struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool leftMeta = false;
    bool rightMeta = false;
};

struct KeyEvent {
    std::uint32_t scanCode = 0;
    std::uint32_t keyCode = 0;
    KeyMotion motion = KeyMotion::Press;
    bool extended = false;
    bool injected = false;
    Modifiers modifiers;
    // The keyboard it was typed on.
    std::uint32_t source = 0;

    bool isDown() const { return motion != KeyMotion::Release; }
};

struct HookAction {
    enum class Kind : std::uint8_t { ReplayKey, SendClick, StartChordTimer, StopChordTimer };
    Kind kind = Kind::StopChordTimer;
    // ReplayKey
    std::uint32_t scanCode = 0;
    std::uint32_t keyCode = 0;
    bool extended = false;
    bool down = false;
    std::uint32_t source = 0;  // the keyboard the key was typed on
    // SendClick
    std::string_view command;

    static HookAction replay(std::uint32_t scanCode, std::uint32_t keyCode, bool extended, bool down,
                             std::uint32_t source = 0) {
        return {Kind::ReplayKey, scanCode, keyCode, extended, down, source, {}};
    }
    static HookAction sendClick(std::string_view command) { return {Kind::SendClick, 0, 0, false, false, 0, command}; }
    static HookAction startTimer() { return {Kind::StartChordTimer, 0, 0, false, false, 0, {}}; }
    static HookAction stopTimer() { return {Kind::StopChordTimer, 0, 0, false, false, 0, {}}; }

    bool operator==(const HookAction&) const = default;
};

// One event asks for three actions at most; a fixed list keeps the
// decision free of allocation.
class HookActions {
public:
    void push(HookAction action) { items_[size_++] = action; }
    const HookAction* begin() const { return items_.data(); }
    const HookAction* end() const { return items_.data() + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    std::array<HookAction, 3> items_{};
    std::size_t size_ = 0;
};

struct Decision {
    bool swallow = false;
    HookActions actions;
};

enum class ChordState : std::uint8_t { Idle, Pending, Chord };

class ChordMachine {
public:
    Decision onKey(const KeyEvent& event, bool keyClicksEnabled, bool deviceReady);
    // The chord timer fired.
    HookActions onTimer();
    // The hook goes away: nothing may stay held back.
    HookActions onRemove();
    // A keyboard went away with these keys down: they are up now, and a
    // chord in the making ends without replaying anything.
    void forgetKeyboard(const KeySet& keysDown);

    ChordState state() const { return state_; }
    // The held-back key's scan code, while one is held back.
    std::optional<std::uint32_t> pendingScanCode() const {
        return state_ == ChordState::Pending ? std::optional(pending_.scanCode) : std::nullopt;
    }
    // The keyboard of the held-back key, while one is held back.
    std::optional<std::uint32_t> pendingSource() const {
        return state_ == ChordState::Pending ? std::optional(pending_.source) : std::nullopt;
    }

private:
    struct Held {
        std::uint32_t scanCode = 0;
        std::uint32_t keyCode = 0;
        std::uint32_t source = 0;
    };
    struct ChordKeys {
        std::uint32_t first = 0;
        std::uint32_t second = 0;
        bool firstDown = false;
        bool secondDown = false;
    };

    bool blocked(const KeyEvent& event, bool keyClicksEnabled, bool deviceReady) const;
    void releasePending(HookActions& actions);

    KeySet keysDown_;
    ChordState state_ = ChordState::Idle;
    Held pending_;
    ChordKeys chord_;
};

}  // namespace kc::keyclicks
