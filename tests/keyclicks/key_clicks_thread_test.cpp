/*
 * Runs the key clicks code against a fake keyboard source, a fake virtual keyboard and a
 * hand-driven clock, and checks what comes out: typed keys, commands, feedback labels, log lines
 * and hook state events. Keys enter through typeKeys(), which waits for each one to be handled,
 * and come back from received() in the same notation, so input and output compare as plain text.
 * Both fakes write to one journal, which shows the order of opening, grabbing, releasing and
 * closing. The thread starts with the first apply(), so readiness set before that takes effect
 * only then. A second fixture runs the same code with a source that judges each key in place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "keyclicks/fake_keyboard.h"
#include "keyclicks/key_clicks.h"
#include "log/queued_output.h"
#include "support/log_capture.h"

namespace kc::keyclicks {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
namespace input = ports::input;
using ports::KeyboardProblem;

// The two failures carry different problems, so a test can tell refused rights from a missing
// module by the reason and not just by the text.
const ports::KeyboardFailure kUinputDenied{KeyboardProblem::Access, "can't open /dev/uinput: Permission denied"};
const ports::KeyboardFailure kUinputMissing{KeyboardProblem::NoVirtualKeyboard,
                                            "can't open /dev/uinput: No such file or directory"};

// Each letter used in a test's key string must be listed, as typeKeys() looks it up with at(),
// which throws on a missing one. The codes must differ, because received() and judged() search the
// table backwards from code to letter. '^' is shift, the modifier.
const std::map<char, std::uint16_t> kCodes = {{'a', 30}, {'s', 31}, {'d', 32}, {'f', 33}, {'g', 34},
                                              {'h', 35}, {'j', 36}, {'k', 37}, {'l', 38}, {'^', 42}};

// The lock is there because labels can be shown from the key clicks thread while the test thread
// reads them.
class RecordingFeedback final : public feedback::FeedbackShower {
public:
    void showFeedback(feedback::FeedbackKind, std::string text) override {
        std::lock_guard lock(mutex_);
        shown_.push_back(std::move(text));
    }
    // Hands out a copy, so a matcher works on a snapshot after the lock is gone.
    std::vector<std::string> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> shown_;
};

// Joins the event name and its compact JSON into one string, so a single comparison covers the
// name, the fields and their order. The target is not recorded.
class RecordingEvents final : public ports::EventSink {
public:
    void emit(std::string_view event, const json::Ordered& payload, const ports::EventTarget&) override {
        std::lock_guard lock(mutex_);
        emitted_.push_back(std::string(event) + " " + json::compact(payload));
    }
    std::vector<std::string> emitted() {
        std::lock_guard lock(mutex_);
        return emitted_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> emitted_;
};

class KeyClicksThreadTest : public ::testing::Test {
protected:
    // Clock and journal come first because the fakes below are built on them. Members are built in
    // this order and destroyed in reverse, so moving one can leave a reference to something not
    // yet built.
    ManualClock clock;
    testing::Journal journal;
    testing::FakeKeyboardSource source{clock, journal};
    testing::FakeVirtualKeyboard keyboard{journal};
    RecordingFeedback feedback;
    RecordingEvents events;
    HookStatus status{events};
    // Guards sent, which the sink appends to while sentCommands() may be reading it.
    std::mutex sentMutex;
    std::vector<std::string> sent;  // what reached the simulated Kestrov
    // Declared after the objects it is given, so it is destroyed before them and its thread can't
    // outlive the fakes and sinks it uses.
    std::unique_ptr<KeyClicks> keyClicks =
        std::make_unique<KeyClicks>(KeyClicksPorts{source, keyboard, clock, {}}, feedback, &status);

    // Only the status text differs between the two cases: with ready false the device is still
    // connected and takes commands, but sleeps. Tests that call setReady(false) therefore cover a
    // sleeping device, not a lost connection.
    static device::DeviceState readyState(bool ready = true) {
        device::DeviceState state;
        state.connection = device::ConnectionState::Connected;
        state.commands = true;
        state.status = device::Status{};
        state.status->state = ready ? "ready" : "sleeping";
        return state;
    }
    // The thread starts with the first application of the settings.
    bool started = false;
    // Does nothing until apply() has run, since there is no thread yet to take the change in. This
    // lets a test set readiness either before or after the first apply().
    void settle() {
        if (started) source.settle();
    }
    void setReady(bool ready) {
        keyClicks->clickActions().updateReadiness(readyState(ready));
        settle();
    }
    void setSession(bool active) {
        keyClicks->setSessionActive(active);
        settle();
    }

    // The default window of 50 ms is what the tests' advance() calls count against. Calling it
    // again with the same values is also how tests ask for another try after a failure.
    void apply(bool on, std::uint32_t windowMs = 50) {
        keyClicks->applyKeyClicks(windowMs, on);
        started = true;
        source.settle();
    }
    // The sink is set before the device becomes ready, so no chord can be recognized without a
    // place to send its command. Returning true reports the command as sent.
    void connectReadyKestrov() {
        keyClicks->clickActions().setKeyClickSink([this](std::string_view command) {
            std::lock_guard lock(sentMutex);
            sent.emplace_back(command);
            return true;
        });
        setReady(true);
    }
    // "a+ s+ s- a-": presses, releases and auto-repeats ("a*") of the letters.
    void typeKeys(const std::string& keys, ports::KeyboardId on = 1) {
        // Each key takes three characters: letter, motion, space. The test on i + 1 lets the last
        // one go without its space: "a+ s+" has length 5, so i runs over 0 and 3 and stops at 6.
        for (std::size_t i = 0; i + 1 < keys.size(); i += 3) {
            char motion = keys[i + 1];
            // A motion other than '+' or '*' counts as a release, so a typing error in a key
            // string turns into a release and raises no error.
            source.type(kCodes.at(keys[i]),
                        motion == '+'   ? input::kPress
                        : motion == '*' ? input::kRepeat
                                        : input::kRelease,
                        on);
            // Waiting after each key makes the thread handle them one by one, so results don't
            // depend on scheduling and an assertion can follow at once.
            source.settle();
        }
    }
    void unplug(ports::KeyboardId keyboard) {
        source.unplug(keyboard);
        source.settle();
    }
    // Moves the fake clock and then waits until the thread has dealt with whatever fell due. No
    // real time has to pass, so a test can stop 1 ms short of a limit.
    void advance(int ms) {
        clock.advance(Milliseconds(ms));
        source.settle();
    }
    // The key events the system received, in the same notation.
    std::string received() {
        std::string text;
        for (const ports::InputEvent& event : keyboard.written()) {
            // Scan codes and sync reports are skipped, so one keystroke gives one entry. A test
            // that cares about them has to read keyboard.written() itself.
            if (event.type != input::kKey) continue;
            // A code outside the table shows up as '?', so an unexpected key fails the comparison
            // instead of going unnoticed.
            char letter = '?';
            for (const auto& [c, code] : kCodes)
                if (code == event.code) letter = c;
            text += (text.empty() ? "" : " ") + std::string(1, letter) +
                    (event.value == input::kPress    ? "+"
                     : event.value == input::kRepeat ? "*"
                                                     : "-");
        }
        return text;
    }
    std::vector<std::string> sentCommands() {
        std::lock_guard lock(sentMutex);
        return sent;
    }
};

// Keys overlap as in quick typing, and the clock stands still, so nothing here waits for the
// window to pass. A and S are down together at one point, yet no click is sent: "d-" comes between
// the two presses.
TEST_F(KeyClicksThreadTest, FastTypingComesOutInTheTypedOrder) {
    apply(true);
    connectReadyKestrov();
    const std::string typed = "d+ a+ d- s+ a- h+ s- h- f+ l+ f- l-";
    typeKeys(typed);
    EXPECT_EQ(received(), typed);
    EXPECT_THAT(sentCommands(), IsEmpty());
}

// The repeats that arrive while A is held back are swallowed: at 49 ms nothing is out, at 50 ms a
// single "a+" appears, not "a+ a* a*". After that A is an ordinary pressed key, and its repeat and
// release pass straight through.
TEST_F(KeyClicksThreadTest, HeldKeyIsReplayedOnceAtTheWindowThenRepeats) {
    apply(true);
    connectReadyKestrov();
    typeKeys("a+ a* a*");
    EXPECT_EQ(received(), "");
    advance(49);
    EXPECT_EQ(received(), "");
    advance(1);
    EXPECT_EQ(received(), "a+");
    typeKeys("a* a-");
    EXPECT_EQ(received(), "a+ a* a-");
}

// Reads the raw events because received() hides two of the three. The scan code must come before
// the key and the sync report after it; G takes no part in a chord, so all three pass without the
// clock moving.
TEST_F(KeyClicksThreadTest, PassedOnEventsKeepTheirScanAndReport) {
    apply(true);
    connectReadyKestrov();
    typeKeys("g+");
    EXPECT_THAT(keyboard.written(), ElementsAre(ports::InputEvent{input::kMsc, input::kMscScan, 0x70000 + 34},
                                                ports::InputEvent{input::kKey, 34, input::kPress},
                                                ports::InputEvent{input::kSyn, input::kSynReport, 0}));
}

// A with S gives "click" and J with K gives "drag", one command each, although A also repeats
// while the chord is down. Only the click shows a label.
TEST_F(KeyClicksThreadTest, ChordSendsOneCommandAndShowsOneLabel) {
    apply(true);
    connectReadyKestrov();
    testing::LogCapture log;
    typeKeys("a+ s+ a* s- a- j+ k+ k- j-");
    // Goes past the 50 ms window, so a chord key still waiting for its timer would be replayed
    // here and show up in received().
    advance(100);
    EXPECT_EQ(received(), "");
    EXPECT_THAT(sentCommands(), ElementsAre("click", "drag"));
    EXPECT_THAT(feedback.shown(), ElementsAre("Left click"));
    EXPECT_THAT(log.lines(), ElementsAre("[INFO][kestrov_companion_lib::keyclicks::hook] key click: click",
                                         "[INFO][kestrov_companion_lib::keyclicks::hook] key click: drag"));
}

// A and S would be a chord on their own. With the modifier down they are neither held back nor
// turned into a command, and the clock never moves, so they must come out at once.
TEST_F(KeyClicksThreadTest, ModifierHeldTypesAtOnce) {
    apply(true);
    connectReadyKestrov();
    typeKeys("^+ a+ s+ s- a- ^-");
    EXPECT_EQ(received(), "^+ a+ s+ s- a- ^-");
    EXPECT_THAT(sentCommands(), IsEmpty());
}

// A's press starts a 50 ms timer, and the change to 100 ms must not stretch it: A comes out after
// 50. S is pressed under the new setting, so it is still missing after 99 ms and comes out at 100.
TEST_F(KeyClicksThreadTest, RunningTimerKeepsItsLengthWhenTheWindowChanges) {
    apply(true, 50);
    connectReadyKestrov();
    typeKeys("a+");
    apply(true, 100);
    advance(50);
    EXPECT_EQ(received(), "a+");
    typeKeys("a- s+");
    advance(99);
    EXPECT_EQ(received(), "a+ a-");
    advance(1);
    EXPECT_EQ(received(), "a+ a- s+");
}

// G has been passed on and A is still held back when the feature goes off. A's press must not be
// lost, and since the virtual keyboard is about to close, both keys also need a release, or the
// system would keep them down.
TEST_F(KeyClicksThreadTest, TurningOffReplaysTheHeldKeyAndLeavesNoKeyDown) {
    connectReadyKestrov();
    testing::LogCapture log;
    apply(true);
    typeKeys("g+ a+");
    apply(false);
    EXPECT_EQ(received(), "g+ a+ a- g-");
    EXPECT_EQ(keyboard.keysDown(), 0u);
    EXPECT_THAT(journal.calls(), ElementsAre("open", "grab", "release", "close"));
    EXPECT_THAT(log.lines(),
                ElementsAre("[INFO][kestrov_companion_lib::keyclicks::hook] key clicks: keyboard hook installed",
                            "[INFO][kestrov_companion_lib::keyclicks] key clicks: active",
                            "[INFO][kestrov_companion_lib::keyclicks::hook] key clicks: keyboard hook removed"));
    // The timer of the held key must be gone too; otherwise A would be typed a second time once
    // its 50 ms are over.
    advance(100);
    EXPECT_EQ(received(), "g+ a+ a- g-");
}

// The release of the modifier happens while nobody is grabbing, so the chord logic can't see it.
// Turning on again has to start with no modifiers down; if the old one were remembered, the A and
// S chord would be typed as letters.
TEST_F(KeyClicksThreadTest, ModifierReleasedWhileOffDoesNotBlockChordsLater) {
    apply(true);
    connectReadyKestrov();
    typeKeys("^+");
    apply(false);
    source.type(kCodes.at('^'), input::kRelease);  // reaches the system directly
    apply(true);
    typeKeys("a+ s+ s- a-");
    EXPECT_THAT(sentCommands(), ElementsAre("click"));
}

// While the keyboards are grabbed, their keys reach the system only through the virtual keyboard.
// Closing that one first would leave a moment in which typing goes nowhere. Readiness alone is
// enough for the grab; no command sink is set here.
TEST_F(KeyClicksThreadTest, StoppingLetsTheKeyboardsGoBeforeTheVirtualKeyboard) {
    apply(true);
    setReady(true);
    keyClicks.reset();
    EXPECT_THAT(journal.calls(), ElementsAre("open", "grab", "release", "close"));
}

// The virtual keyboard is opened before any grab, so when that fails the journal ends at "open"
// and the real keyboards still type normally.
TEST_F(KeyClicksThreadTest, NoVirtualKeyboardMeansNothingIsGrabbedAndTheNextApplyRetries) {
    keyboard.openFailure = kUinputDenied;
    setReady(true);
    testing::LogCapture log;
    apply(true);
    EXPECT_THAT(journal.calls(), ElementsAre("open"));
    EXPECT_THAT(log.lines(), ElementsAre("[ERROR][kestrov_companion_lib::keyclicks::hook] key clicks: can't install "
                                         "the keyboard hook: can't open /dev/uinput: Permission denied"));
    keyboard.openFailure.reset();
    apply(true, 60);
    EXPECT_TRUE(source.grabbed());
}

// The journal notes the grab attempt even though it fails. There is no "release", as nothing was
// grabbed, but the virtual keyboard opened just before must be closed again.
TEST_F(KeyClicksThreadTest, FailedGrabClosesTheVirtualKeyboard) {
    source.grabFailure = {ports::KeyboardProblem::System, "can't open /dev/input: No such file or directory"};
    setReady(true);
    testing::LogCapture log;
    apply(true);
    EXPECT_THAT(journal.calls(), ElementsAre("open", "grab", "close"));
    EXPECT_THAT(log.lines(), ElementsAre("[ERROR][kestrov_companion_lib::keyclicks::hook] key clicks: can't install "
                                         "the keyboard hook: can't open /dev/input: No such file or directory"));
}

TEST_F(KeyClicksThreadTest, KeyboardsAreLetGoWhenTheVirtualKeyboardStopsTakingEvents) {
    apply(true);
    connectReadyKestrov();
    typeKeys("g+ g-");
    // The limit equals the number of events already written, so the very next write fails, which
    // is the one for H.
    keyboard.failAfter = keyboard.written().size();
    testing::LogCapture log;
    // With no way to pass keys on, holding the grab would leave the user without a keyboard. The
    // hook takes itself down and waits for the next apply().
    typeKeys("h+");
    EXPECT_FALSE(source.grabbed());
    EXPECT_THAT(log.lines(),
                ElementsAre("[ERROR][kestrov_companion_lib::keyclicks::hook] key clicks: can't write to "
                            "the virtual keyboard: No such device",
                            "[INFO][kestrov_companion_lib::keyclicks::hook] key clicks: keyboard hook removed"));
    EXPECT_THAT(journal.calls(), ElementsAre("open", "grab", "release", "close"));
    keyboard.failAfter.reset();
    apply(true);
    EXPECT_TRUE(source.grabbed());
}

TEST_F(KeyClicksThreadTest, ChordWithTheKestrovAwayIsSwallowedAndReported) {
    apply(true);
    connectReadyKestrov();
    // The device still counts as ready, so the keyboards stay grabbed and the chord is recognized.
    // Only its delivery fails, which gives a warning and no label, and the letters are still not
    // typed.
    keyClicks->clickActions().setKeyClickSink(nullptr);
    testing::LogCapture log;
    typeKeys("d+ f+ f- d-");
    EXPECT_EQ(received(), "");
    EXPECT_THAT(feedback.shown(), IsEmpty());
    EXPECT_THAT(log.lines(), ElementsAre("[WARN][kestrov_companion_lib::keyclicks::hook] key clicks: right not sent "
                                         "(Kestrov not connected)"));
}

// Three conditions must hold together: switched on, device ready, session active. State carries
// over from step to step, so the order matters, and a new step must fit the state its predecessor
// leaves.
TEST_F(KeyClicksThreadTest, KeyboardsAreTakenOnlyWhileOnReadyAndTheSessionIsActive) {
    struct Step {
        const char* what;
        std::function<void()> act;
        bool grabbed;
    } steps[] = {
        {"on, no Kestrov", [&] { apply(true); }, false},
        {"Kestrov Ready", [&] { setReady(true); }, true},
        {"Kestrov asleep", [&] { setReady(false); }, false},
        {"Ready again", [&] { setReady(true); }, true},
        {"session switched away", [&] { setSession(false); }, false},
        {"Kestrov Ready meanwhile",
         [&] {
             // Readiness goes away and returns while another session is active. The return must
             // not grab the keyboards, as they are in someone else's use.
             setReady(false);
             setReady(true);
         },
         false},
        {"session back", [&] { setSession(true); }, true},
        {"Key clicks off", [&] { apply(false); }, false},
        {"on again", [&] { apply(true); }, true},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(source.grabbed(), step.grabbed) << step.what;
    }
}

// Losing the session ends the grab the same way as switching off: the held key is typed, then
// every key that is down is released.
TEST_F(KeyClicksThreadTest, SessionGoingInactiveReplaysTheHeldKeyAndReleasesEverything) {
    apply(true);
    connectReadyKestrov();
    typeKeys("g+ a+");
    setSession(false);
    EXPECT_EQ(received(), "g+ a+ a- g-");
    EXPECT_EQ(keyboard.keysDown(), 0u);
    EXPECT_FALSE(source.grabbed());
}

// Whose turn the seat is can't be known: the keyboards are let go, and the
// page learns why.
TEST_F(KeyClicksThreadTest, ASessionThatCantBeFollowedLetsTheKeyboardsGoAndSaysWhy) {
    apply(true);
    connectReadyKestrov();
    typeKeys("g+ a+");
    keyClicks->setSessionUnknown("logind left the system bus");
    settle();
    EXPECT_EQ(received(), "g+ a+ a- g-");
    EXPECT_FALSE(source.grabbed());
    EXPECT_EQ(status.get(), (HookState{false, KeyboardProblem::Session, "logind left the system bus"}));
    // Looks at the newest event alone, since taking the keyboards has already sent one before it.
    EXPECT_THAT(events.emitted().back(),
                ::testing::HasSubstr(R"("problem":"logind left the system bus","reason":"session")"));

    keyClicks->setSessionUnknown("the login session ended");  // another reason, still let go
    settle();
    EXPECT_EQ(status.get(), (HookState{false, KeyboardProblem::Session, "the login session ended"}));
    setSession(false);  // known again, another user's turn: nothing to say
    EXPECT_EQ(status.get(), (HookState{false, KeyboardProblem::None, ""}));
    keyClicks->setSessionUnknown("logind left the system bus");
    settle();
    // An active session clears the unknown state, and the keyboards are taken without a new
    // apply().
    setSession(true);
    EXPECT_TRUE(source.grabbed());
    EXPECT_EQ(status.get(), (HookState{true, KeyboardProblem::None, ""}));
    apply(false);
    keyClicks->setSessionUnknown("logind left the system bus");
    settle();
    EXPECT_EQ(status.get(), (HookState{false, KeyboardProblem::None, ""})) << "off: nothing to explain";
}

TEST_F(KeyClicksThreadTest, ActiveIsLoggedOnlyOnceTheHookIsInPlace) {
    keyboard.openFailure = kUinputDenied;
    apply(true);
    testing::LogCapture log;
    connectReadyKestrov();
    // The refused open may log its own error here, so the loop looks for the one line that must be
    // absent instead of comparing the whole list.
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("key clicks: active"), std::string::npos) << line;
    keyboard.openFailure.reset();
    // Going to sleep and waking again starts a fresh install, this time with the virtual keyboard
    // available.
    setReady(false);
    setReady(true);
    EXPECT_THAT(log.lines(), Contains("[INFO][kestrov_companion_lib::keyclicks] key clicks: active"));
}

// Four applies and one readiness change give three events, because an event is sent when the state
// differs from the last one. The first apply() finds no ready device and changes nothing, and the
// repeated apply(true) leaves the hook installed.
TEST_F(KeyClicksThreadTest, HookStateReachesThePageOnEveryRealChange) {
    keyboard.openFailure = kUinputDenied;
    apply(true);
    setReady(true);
    EXPECT_EQ(status.get(), (HookState{false, KeyboardProblem::Access, "can't open /dev/uinput: Permission denied"}));
    keyboard.openFailure.reset();
    apply(true);
    EXPECT_EQ(status.get(), (HookState{true, KeyboardProblem::None, ""}));
    apply(true);  // nothing changed: no event
    apply(false);
    EXPECT_THAT(events.emitted(),
                ElementsAre(R"(key_clicks:state {"hookInstalled":false,"problem":"can't open /dev/uinput: )"
                            R"(Permission denied","reason":"access"})",
                            R"(key_clicks:state {"hookInstalled":true,"problem":"","reason":""})",
                            R"(key_clicks:state {"hookInstalled":false,"problem":"","reason":""})"));
}

// Each obstacle has its own reason, so the page blames the right thing.
TEST_F(KeyClicksThreadTest, EachWayOfLosingTheKeyboardsHasItsReason) {
    // Each case brings its own failure and the exact state the page should get. The cases share
    // one fixture, so breakIt relies on the cleanup at the top of the loop.
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        HookState state;
    } cases[] = {
        {"no access",
         [&] {
             keyboard.openFailure = kUinputDenied;
             apply(true);
         },
         {false, KeyboardProblem::Access, "can't open /dev/uinput: Permission denied"}},
        {"no uinput module",
         [&] {
             keyboard.openFailure = kUinputMissing;
             apply(true);
         },
         {false, KeyboardProblem::NoVirtualKeyboard, "can't open /dev/uinput: No such file or directory"}},
        {"busy keyboards",
         [&] {
             source.grabFailure = {KeyboardProblem::System, "can't grab /dev/input/event3: Device or resource busy"};
             apply(true);
         },
         {false, KeyboardProblem::System, "can't grab /dev/input/event3: Device or resource busy"}},
        {"watchdog",
         [&] {
             // The keyboards must be held before they can be lost, so this case and the next one
             // switch on first and fail afterwards.
             apply(true);
             source.loseAll("the keyboards were let go: Key clicks did not answer for 1000 ms");
             source.settle();
         },
         {false, KeyboardProblem::Stalled, "the keyboards were let go: Key clicks did not answer for 1000 ms"}},
        {"virtual keyboard",
         [&] {
             apply(true);
             keyboard.failAfter = keyboard.written().size();
             typeKeys("h+ h-");
         },
         {false, KeyboardProblem::VirtualKeyboard, "can't write to the virtual keyboard: No such device"}},
    };
    connectReadyKestrov();
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Switching off first drops the previous case's hook and problem, so the apply(true)
        // inside breakIt is a fresh try and not a repeat in an old state.
        apply(false);
        keyboard.openFailure.reset();
        source.grabFailure.reset();
        keyboard.failAfter.reset();
        c.breakIt();
        EXPECT_EQ(status.get(), c.state);
    }
}

// The obstacles outside the program go away without the app hearing of a
// new setting: a keyboard node appears or the rights change.
TEST_F(KeyClicksThreadTest, KeyboardsAreTakenAgainWhenAccessIsGiven) {
    keyboard.openFailure = kUinputDenied;
    apply(true);
    connectReadyKestrov();
    // The first change is tried at once and refused again, which starts the spacing. That is why
    // the second change below, though it would succeed, has to wait for the clock.
    source.systemChanged();
    source.settle();
    EXPECT_FALSE(source.grabbed()) << "still refused";

    keyboard.openFailure.reset();
    source.systemChanged();
    source.settle();
    EXPECT_FALSE(source.grabbed()) << "tried again before the spacing passed";
    advance(static_cast<int>(HookLoop::kRetrySpacing.count()));
    EXPECT_TRUE(source.grabbed());
    EXPECT_EQ(status.get(), (HookState{true, KeyboardProblem::None, ""}));
    // A chord that leaves nothing typed shows that the late grab works in full, not just that the
    // state says so.
    typeKeys("d+ f+ f- d-");
    EXPECT_EQ(received(), "");
}

// Rights set over and over on the system's side: each try costs the
// keyboards' opening, each line pushes older ones out of the log.
TEST_F(KeyClicksThreadTest, TriesAfterChangesAreSpacedAndLogOnlyANewReason) {
    // Refused opens are in the journal as well, so this counts tries and not successes.
    auto opens = [&] {
        auto calls = journal.calls();
        return std::count(calls.begin(), calls.end(), "open");
    };
    auto errors = [](const std::vector<std::string>& lines) {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.starts_with("[ERROR]")) found.push_back(line);
        return found;
    };
    keyboard.openFailure = kUinputDenied;
    testing::LogCapture log;
    apply(true);
    connectReadyKestrov();
    // The apply() above made no try, as no device was ready; the single open comes from
    // connecting.
    ASSERT_EQ(opens(), 1);
    source.systemChanged();
    source.settle();
    EXPECT_EQ(opens(), 2) << "the first change is tried at once";
    // The clock stands still, so all 500 changes fall inside one spacing. They are remembered as
    // one pending try, not 500.
    for (int i = 0; i < 500; ++i) {
        source.systemChanged();
        source.settle();
    }
    EXPECT_EQ(opens(), 2);
    // One millisecond short of the spacing nothing happens; the next one brings the third open.
    advance(static_cast<int>(HookLoop::kRetrySpacing.count()) - 1);
    EXPECT_EQ(opens(), 2);
    advance(1);
    EXPECT_EQ(opens(), 3) << "all of them, one try";
    advance(5000);
    EXPECT_EQ(opens(), 3) << "no change, no try";
    keyboard.openFailure = {KeyboardProblem::System, "can't open /dev/uinput: No such device"};
    source.systemChanged();
    source.settle();
    EXPECT_EQ(opens(), 4) << "a change after a quiet second is tried at once";
    // Four tries give two lines: the first three fail for the same reason and log it once, and the
    // fourth has a new reason. Without this rule each refused try would add a line.
    EXPECT_THAT(errors(log.lines()),
                ElementsAre("[ERROR][kestrov_companion_lib::keyclicks::hook] key clicks: can't install the keyboard "
                            "hook: can't open /dev/uinput: Permission denied",
                            "[ERROR][kestrov_companion_lib::keyclicks::hook] key clicks: can't install the keyboard "
                            "hook: can't open /dev/uinput: No such device"));
    EXPECT_EQ(status.get(), (HookState{false, KeyboardProblem::System, "can't open /dev/uinput: No such device"}));
}

// No advance() is needed: this is the first change since the failure, so it is tried at once.
TEST_F(KeyClicksThreadTest, KeyboardsAreTakenOnceTheUinputModuleIsLoaded) {
    keyboard.openFailure = kUinputMissing;
    apply(true);
    connectReadyKestrov();
    EXPECT_EQ(status.get().reason, KeyboardProblem::NoVirtualKeyboard);
    keyboard.openFailure.reset();
    source.systemChanged();
    source.settle();
    EXPECT_TRUE(source.grabbed());
    EXPECT_EQ(status.get(), (HookState{true, KeyboardProblem::None, ""}));
}

// Covers both halves of not being wanted: first switched on without a ready device, then ready but
// switched off. The open would succeed each time, so only that condition keeps the keyboards free.
TEST_F(KeyClicksThreadTest, AChangeTakesNothingWhileKeyClicksAreNotWanted) {
    keyboard.openFailure = kUinputDenied;
    apply(true);
    keyboard.openFailure.reset();
    source.systemChanged();  // no Kestrov yet
    source.settle();
    EXPECT_FALSE(source.grabbed());
    apply(false);
    setReady(true);
    source.systemChanged();
    source.settle();
    EXPECT_FALSE(source.grabbed());
}

// A keyboard that goes away never sends its releases.
TEST_F(KeyClicksThreadTest, VanishingKeyboardReleasesItsKeysAndDropsItsModifiers) {
    apply(true);
    connectReadyKestrov();
    typeKeys("g+ h+", 1);
    typeKeys("^+ d+", 2);  // shift and a passed-on key on a second keyboard
    unplug(2);
    EXPECT_EQ(received(), "g+ h+ ^+ d+ d- ^-");
    EXPECT_EQ(keyboard.keysDown(), 2u) << "keyboard 1 still holds its keys";
    typeKeys("g- h-", 1);
    EXPECT_EQ(keyboard.keysDown(), 0u);
    // Empties the record, so the last check sees just the chord typed after this point.
    keyboard.clear();
    typeKeys("a+ s+ s- a-", 1);  // the gone shift no longer blocks chords
    EXPECT_THAT(sentCommands(), ElementsAre("click"));
    EXPECT_EQ(received(), "");
}

// The press of A was never passed on, so when its keyboard goes there is nothing to release and
// nothing to replay. The 200 ms are well past the 50 ms window and would bring out a timer left
// running.
TEST_F(KeyClicksThreadTest, HeldBackKeyOfAVanishingKeyboardIsNeverReplayed) {
    apply(true);
    connectReadyKestrov();
    typeKeys("a+ a*", 1);
    unplug(1);
    advance(200);
    EXPECT_EQ(received(), "");
    EXPECT_EQ(keyboard.keysDown(), 0u);
    // A keyboard plugged in again starts clean: its first key is a fresh press.
    typeKeys("a+ s+ s- a-", 3);
    EXPECT_THAT(sentCommands(), ElementsAre("click"));
}

// The first "drag" is sent although neither key is ever released. The leftover J and K must be
// forgotten with keyboard 1, so that the same keys on keyboard 2 form a new chord and send the
// second one.
TEST_F(KeyClicksThreadTest, VanishingKeyboardMidChordLeavesNothingDown) {
    apply(true);
    connectReadyKestrov();
    typeKeys("j+ k+", 1);
    unplug(1);
    typeKeys("j+ k+ k- j-", 2);
    EXPECT_THAT(sentCommands(), ElementsAre("drag", "drag"));
    EXPECT_EQ(received(), "");
    EXPECT_EQ(keyboard.keysDown(), 0u);
}

// The release of G made up for the lost keyboard must not overtake A, which was pressed before it.
// So A is typed first, and it stays down because its own keyboard is still there to release it.
TEST_F(KeyClicksThreadTest, AnotherKeyboardsHeldBackKeyGoesOnWhenOneVanishes) {
    apply(true);
    connectReadyKestrov();
    typeKeys("g+", 1);
    typeKeys("a+", 2);
    unplug(1);
    EXPECT_EQ(received(), "g+ a+ g-");
    typeKeys("a-", 2);
    EXPECT_EQ(keyboard.keysDown(), 0u);
}

TEST_F(KeyClicksThreadTest, KeyboardsLostToTheWatchdogStayLetGoUntilTheNextChange) {
    apply(true);
    connectReadyKestrov();
    typeKeys("g+ a+");
    testing::LogCapture log;
    source.loseAll("the keyboards were let go: Key clicks did not answer for 500 ms");
    source.settle();
    // No "g-" is written either, yet no key counts as down once the virtual keyboard has been
    // closed.
    EXPECT_EQ(received(), "g+") << "nothing replayed after the system took the keyboards back";
    EXPECT_EQ(keyboard.keysDown(), 0u);
    EXPECT_THAT(journal.calls(), ElementsAre("open", "grab", "release", "close"));
    EXPECT_EQ(status.get(), (HookState{false, KeyboardProblem::Stalled,
                                       "the keyboards were let go: Key clicks did not answer for 500 ms"}));
    EXPECT_THAT(log.lines(),
                ElementsAre("[ERROR][kestrov_companion_lib::keyclicks::hook] key clicks: the keyboards were "
                            "let go: Key clicks did not answer for 500 ms",
                            "[INFO][kestrov_companion_lib::keyclicks::hook] key clicks: keyboard hook removed"));
    advance(100);
    // Taking the keyboards back at once could stall them again: the user decides.
    source.systemChanged();
    source.settle();
    EXPECT_FALSE(source.grabbed());
    // The same settings applied again are enough to take the keyboards back and clear the problem.
    apply(true);
    EXPECT_TRUE(source.grabbed());
    EXPECT_EQ(status.get(), (HookState{true, KeyboardProblem::None, ""}));
}

// Standard output that nobody reads (a paused terminal, a full pipe).
TEST_F(KeyClicksThreadTest, ChordsGoOnWhileStandardOutputIsStalled) {
    // Shared with the output's writer thread, which may outlive this test.
    struct Reader {
        std::mutex mutex;
        std::condition_variable resumed;
        bool reading = false;
    };
    auto reader = std::make_shared<Reader>();
    // The output function blocks until reading is set, as a full pipe would. If logging a chord
    // waited for it, the key clicks thread would stop at the first click.
    auto stalled = std::make_shared<log::QueuedOutput>(
        [reader](std::string_view) {
            std::unique_lock lock(reader->mutex);
            reader->resumed.wait(lock, [&] { return reader->reading; });
        },
        8);
    log::addSink(stalled);
    apply(true);
    connectReadyKestrov();
    for (int i = 0; i < 100; ++i) typeKeys("a+ s+ s- a- g+ g-");
    EXPECT_EQ(sentCommands().size(), 100u);
    // Each round types "g+ g-", 5 characters, and 99 spaces join the 100 rounds: 5 * 100 + 99 =
    // 599. A lost or extra key would change the length.
    EXPECT_EQ(received().size(), std::string("g+ g-").size() * 100 + 99);
    // The sink is removed before the reader wakes, so later log lines no longer go to it.
    log::removeSink(stalled);
    {
        // The flag is set under the mutex the writer waits with, so the writer can't check it,
        // miss the change and then sleep through the notification. Without this step it would stay
        // blocked for good.
        std::lock_guard lock(reader->mutex);
        reader->reading = true;
    }
    reader->resumed.notify_all();
}

}  // namespace
}  // namespace kc::keyclicks

namespace kc::keyclicks {
namespace {

// A source that asks about each key while the system waits (a Windows hook):
// only what the chords need is kept from the system, and nothing else is
// written back.
class JudgedInPlaceTest : public KeyClicksThreadTest {
protected:
    // Set before the first apply(), so the thread has this mode from its start. The helpers of the
    // base fixture work unchanged.
    void SetUp() override { source.judgesInPlace = true; }

    // The judged events in typeKeys' notation, "!" after each one kept from the system.
    std::string judged() {
        // Complements received(): this is what the system was told about each real key, while
        // received() shows what was written back afterwards. A key without "!" that also appears
        // in received() would reach the system twice.
        std::string text;
        for (const auto& [event, kept] : source.judged()) {
            char letter = '?';
            for (const auto& [c, code] : kCodes)
                if (code == event.code) letter = c;
            text += (text.empty() ? "" : " ") + std::string(1, letter) +
                    (event.value == input::kPress    ? "+"
                     : event.value == input::kRepeat ? "*"
                                                     : "-") +
                    (kept ? "!" : "");
        }
        return text;
    }
    // The last argument marks an event that the system has already passed on, so it can no longer
    // be kept back. The value is a raw key value, not a motion character.
    void typeLate(char key, std::int32_t value) {
        source.type(kCodes.at(key), value, 1, true);
        source.settle();
    }
};

// H and the press of G pass untouched and are not written. All four chord events are kept. D's
// press is held back, so G's release must be kept too and written after it; D's release then
// passes by itself, since its press is already out.
TEST_F(JudgedInPlaceTest, OnlyHeldBackAndChordKeysAreKeptAndTheRestIsNeverWrittenBack) {
    apply(true);
    connectReadyKestrov();
    typeKeys("h+ h- a+ s+ s- a- g+ d+ g- d-");
    EXPECT_EQ(judged(), "h+ h- a+! s+! s-! a-! g+ d+! g-! d-");
    // D was held back; G's release ended the hold, and both came back in the typed order.
    EXPECT_EQ(received(), "d+ g-");
    EXPECT_THAT(sentCommands(), ElementsAre("click"));
}

// Differs from the grabbing source, where stopping also writes releases. Here the finger is still
// on the key and its real release will reach the system directly, so writing one would let the key
// go too early.
TEST_F(JudgedInPlaceTest, AHeldBackKeyGoesOnPressedAndStaysDownWhenKeyClicksStop) {
    const std::vector<std::pair<std::string, std::function<void()>>> stops = {
        {"Key clicks off", [this] { apply(false); }},
        {"Kestrov not Ready", [this] { setReady(false); }},
    };
    for (const auto& [name, stop] : stops) {
        SCOPED_TRACE(name);
        // The second round reuses the fixture, so the first round's output is cleared, and apply()
        // and connectReadyKestrov() bring back what the first stop took away.
        keyboard.clear();
        apply(true);
        connectReadyKestrov();
        typeKeys("a+");
        EXPECT_EQ(received(), "");
        stop();
        EXPECT_EQ(received(), "a+") << "given back pressed, never let go by us";
        EXPECT_FALSE(source.grabbed());
    }
}

TEST_F(JudgedInPlaceTest, AKeyTheSystemAlreadyPassedOnEndsTheHoldWithoutLosingTheHeldBackKey) {
    apply(true);
    connectReadyKestrov();
    // The held-back key's own release came late: its press follows, and the release once more.
    typeKeys("a+");
    // The system has seen the release of A but not its press. Writing the press alone would leave
    // A stuck down, so a release follows it.
    typeLate('a', input::kRelease);
    EXPECT_EQ(received(), "a+ a-");
    // Another key came late: only the held-back key is given back, pressed.
    keyboard.clear();
    typeKeys("s+");
    // H is already with the system and must not be written again. S is given back pressed, and its
    // later release passes without "!" because the press is out by then.
    typeLate('h', input::kPress);
    EXPECT_EQ(received(), "s+");
    typeKeys("h- s-");
    EXPECT_EQ(judged(), "a+! a- s+! h+ h- s-");
    EXPECT_THAT(sentCommands(), IsEmpty());
}

// With a grabbing source nothing is replayed after such a loss. Here the press of F was kept from
// the system, so it is given back before the hook is taken down.
TEST_F(JudgedInPlaceTest, AHookLostToTheWatchdogGivesBackTheHeldKeyAndIsTakenAgain) {
    apply(true);
    connectReadyKestrov();
    typeKeys("f+");
    source.loseAll("the Key clicks thread was busy for 1000 ms; Windows may have removed the keyboard hook");
    source.settle();
    EXPECT_EQ(received(), "f+");
    EXPECT_THAT(journal.calls(), ElementsAre("open", "grab", "release", "close"));
}

}  // namespace
}  // namespace kc::keyclicks
