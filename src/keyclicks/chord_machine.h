#pragma once
// Decides, one key event at a time, whether a home-row key is held back,
// becomes a chord or goes on to the system. Pure: the caller carries out the
// actions and owns the timer.
#include <array>
#include <bitset>
#include <cstdint>
#include <string_view>

namespace kc::keyclicks {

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
    // SendClick
    std::string_view command;

    static HookAction replay(std::uint32_t scanCode, std::uint32_t keyCode, bool extended, bool down) {
        return {Kind::ReplayKey, scanCode, keyCode, extended, down, {}};
    }
    static HookAction sendClick(std::string_view command) { return {Kind::SendClick, 0, 0, false, false, command}; }
    static HookAction startTimer() { return {Kind::StartChordTimer, 0, 0, false, false, {}}; }
    static HookAction stopTimer() { return {Kind::StopChordTimer, 0, 0, false, false, {}}; }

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

    ChordState state() const { return state_; }

private:
    struct Held {
        std::uint32_t scanCode = 0;
        std::uint32_t keyCode = 0;
    };
    struct ChordKeys {
        std::uint32_t first = 0;
        std::uint32_t second = 0;
        bool firstDown = false;
        bool secondDown = false;
    };

    bool blocked(const KeyEvent& event, bool keyClicksEnabled, bool deviceReady) const;
    void releasePending(HookActions& actions);

    // Linux key codes reach 0x2FF, so the table is wider than a byte of scan code.
    static constexpr std::size_t kKeySlots = 1024;
    std::bitset<kKeySlots> keysDown_;
    ChordState state_ = ChordState::Idle;
    Held pending_;
    ChordKeys chord_;
};

}  // namespace kc::keyclicks
