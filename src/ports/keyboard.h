#pragma once
// The keyboard side of Key clicks: the physical keyboards, taken over so
// that their events come only to us, and the virtual keyboard that gives the
// system every event we let through. Events use the kernel's input numbering.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/result.h"

namespace kc::ports {

// Which physical keyboard an event came from; stable while it stays plugged in.
using KeyboardId = std::uint32_t;

struct InputEvent {
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
    KeyboardId keyboard = 0;
    bool operator==(const InputEvent&) const = default;
};

namespace input {
inline constexpr std::uint16_t kSyn = 0x00;
inline constexpr std::uint16_t kKey = 0x01;
inline constexpr std::uint16_t kMsc = 0x04;
inline constexpr std::uint16_t kSynReport = 0;
inline constexpr std::uint16_t kMscScan = 4;
inline constexpr std::int32_t kRelease = 0;
inline constexpr std::int32_t kPress = 1;
inline constexpr std::int32_t kRepeat = 2;
}  // namespace input

// Why Key clicks hold no keyboards: each asks something else of the user.
enum class KeyboardProblem {
    None,
    Access,             // the system doesn't let this user read the keyboards or make the virtual one
    Stalled,            // the keyboards were let go because Key clicks stopped answering
    VirtualKeyboard,    // the virtual keyboard failed while in use
    NoVirtualKeyboard,  // the system has no device to make a virtual keyboard with
    System,             // anything else the system refused
    Session,            // whether another user has the seat can't be known
};

struct KeyboardFailure {
    KeyboardProblem problem = KeyboardProblem::System;
    std::string message;  // the system's reason
};
using KeyboardStatus = Result<Ok, KeyboardFailure>;

struct KeyboardInput {
    std::vector<InputEvent> events;  // in the order they were typed
    // Keyboards that went away (unplugged, dropped), after their last events.
    std::vector<KeyboardId> removed;
    // Set when every keyboard was let go behind the loop's back (the grab
    // watchdog); the text is why.
    std::optional<std::string> lost;
    // Keyboards came or access rights changed while none was taken over:
    // what stood in the way may be gone.
    bool changed = false;
    bool woken = false;
};

// What this computer asks before Key clicks may read the keyboards.
struct KeyboardAccess {
    // The system asks for a one-time step by an administrator at all.
    bool stepNeeded = false;
    // That step is done here: the rule is in place.
    bool ruleInstalled = false;
    // Where the rule is, or where an administrator puts it.
    std::string rulePath;
    // The guide the app installed, empty when there is none.
    std::string guidePath;
    bool operator==(const KeyboardAccess&) const = default;
};

// The loop's answer to one event while the system waits for it (a Windows
// low-level hook): the event is held there until this returns.
class KeyJudge {
public:
    virtual ~KeyJudge() = default;
    // True: the event is held back or makes a chord, and the system must not
    // get it; false: it goes on as it came.
    virtual bool take(const InputEvent& event) = 0;
    // The event came too late to be held: the system has it already.
    virtual void missed(const InputEvent& event) = 0;
};

class KeyboardSource {
public:
    virtual ~KeyboardSource() = default;
    // A source whose system waits on each event asks `judge` about every key
    // event as it happens and returns true; its key events then never come
    // out of wait(). A source that takes the keyboards over returns false.
    virtual bool judgeInPlace(KeyJudge& judge) {
        (void)judge;
        return false;
    }
    // Takes over every keyboard present now and those plugged in later. On
    // failure nothing stays taken.
    virtual KeyboardStatus grab() = 0;
    virtual void release() = 0;
    // Blocks until events arrive, wake() is called or the deadline passes.
    virtual KeyboardInput wait(std::optional<TimePoint> deadline) = 0;
    // Any thread may call this.
    virtual void wake() = 0;
};

class VirtualKeyboard {
public:
    virtual ~VirtualKeyboard() = default;
    virtual KeyboardStatus open() = 0;
    virtual Status write(InputEvent event) = 0;
    virtual void close() = 0;
};

}  // namespace kc::ports
