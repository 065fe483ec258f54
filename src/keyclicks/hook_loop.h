#pragma once
// The body of the Key clicks thread: takes the keyboards over while Key
// clicks are on, the Kestrov is Ready and the login session is active, runs
// every key event through the chord machine and gives the system everything
// that is not a chord, in the order it was typed.
//
// A source that asks about each event as it happens (a Windows hook) gets
// its answer at once: only held-back and chord keys are kept from the
// system, and the rest goes on untouched. Chords' commands are sent once the
// source has let the event go, so the system never waits on the device link.
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "keyclicks/chord_machine.h"
#include "keyclicks/hook_state.h"
#include "keyclicks/key_clicks_flags.h"
#include "keyclicks/modifier_keys.h"
#include "ports/keyboard.h"

namespace kc::keyclicks {

class HookLoop {
public:
    using SendClick = std::function<void(std::string_view command)>;
    using ReportState = std::function<void(const HookState& state)>;

    HookLoop(KeyClicksFlags& flags, const SessionProblem& sessionProblem, ports::KeyboardSource& source,
             ports::VirtualKeyboard& keyboard, Clock& clock, SendClick sendClick, ReportState reportState = {})
        : flags_(flags),
          sessionProblem_(sessionProblem),
          source_(source),
          keyboard_(keyboard),
          clock_(clock),
          sendClick_(std::move(sendClick)),
          reportState_(std::move(reportState)) {
        clicks_.reserve(kClicksBetweenWaits);
    }

    // Runs until `stop` is set and the source woken.
    void run(const std::atomic<bool>& stop);

    // A flood of changes on the system's side (rights set over and over)
    // costs at most one new try per this long.
    static constexpr Milliseconds kRetrySpacing{1000};

private:
    class Judge final : public ports::KeyJudge {
    public:
        explicit Judge(HookLoop& loop) : loop_(loop) {}
        bool take(const ports::InputEvent& event) override { return loop_.take(event); }
        void missed(const ports::InputEvent& event) override { loop_.missed(event); }

    private:
        HookLoop& loop_;
    };
    // A source's wait ends after each key it asked about, so a chord at most
    // comes between two waits; room for a few keeps the hook from allocating.
    static constexpr std::size_t kClicksBetweenWaits = 8;

    // What one physical keyboard holds down, so that its keys can be let go
    // when it disappears.
    struct KeyboardKeys {
        KeySet typed;        // down on the keyboard itself, as far as we saw
        KeySet virtualDown;  // down on the virtual keyboard because of it
        ModifierKeys modifiers;
    };

    bool wanted() const;
    void applySetting();
    void install(bool retry = false);
    void remove();
    void letGo(ports::KeyboardProblem reason, const std::string& why);
    void changeSeen();
    void retryAfterChange();
    std::optional<TimePoint> nextDeadline() const;
    void keyboardGone(ports::KeyboardId keyboard);
    void handle(const ports::InputEvent& event);
    bool decide(const ports::InputEvent& event);
    bool take(const ports::InputEvent& event);
    void missed(const ports::InputEvent& event);
    void sendClicks();
    void carryOut(const HookActions& actions);
    void replay(std::uint32_t keyCode, bool down, ports::KeyboardId keyboard);
    void write(ports::InputEvent event);
    bool heldByAnother(std::size_t code, ports::KeyboardId except) const;
    void releaseHeldKeys();
    Modifiers heldModifiers() const;
    void report();

    KeyClicksFlags& flags_;
    const SessionProblem& sessionProblem_;
    ports::KeyboardSource& source_;
    ports::VirtualKeyboard& keyboard_;
    Clock& clock_;
    SendClick sendClick_;
    ReportState reportState_;

    bool installed_ = false;
    ports::KeyboardProblem reason_ = ports::KeyboardProblem::None;
    std::string problem_;
    ChordMachine machine_;
    std::optional<TimePoint> chordDeadline_;
    std::optional<TimePoint> lastRetry_;
    std::optional<TimePoint> retryDue_;
    std::map<ports::KeyboardId, KeyboardKeys> keyboards_;
    Judge judge_{*this};
    bool inPlace_ = false;
    // Chords decided while the source held their event.
    std::vector<std::string_view> clicks_;
};

}  // namespace kc::keyclicks
