/*
 * Drives ChordMachine with scripted key events and compares its answers as text. feed turns a line
 * such as "S down +shift" into a KeyEvent, passes it to the machine, and the describe overloads
 * render the decision as "pass" or "swallow" followed by the actions in order. The cases are
 * therefore plain string pairs, and a changed order of replays or timer actions fails just like a
 * wrong decision. Timer expiry and removal are fed as lines too, so no clock or keyboard is
 * involved. The last two tests check the chord table and the set of chord keys on their own.
 */
#include "keyclicks/chord_machine.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "keyclicks/chords.h"

namespace kc::keyclicks {
namespace {

// Keys by name; the key code differs from the scan code so that a replay
// built from the wrong field shows up.
const std::map<std::string, std::uint32_t> kScan = {
    {"A", 0x1E}, {"S", 0x1F}, {"D", 0x20}, {"F", 0x21},     {"G", 0x22},  {"J", 0x24},
    {"K", 0x25}, {"L", 0x26}, {";", 0x27}, {"SHIFT", 0x2A}, {"UP", 0x48},
};
// With this offset A has scan code 0x1E and key code 0x11E.
constexpr std::uint32_t kKeyCodeOffset = 0x100;

std::string nameOf(std::uint32_t scanCode) {
    for (const auto& [name, code] : kScan)
        if (code == scanCode) return name;
    // A code outside the table gives "?" instead of throwing, so an unexpected replay shows up in
    // the compared text.
    return "?";
}

std::string describe(const HookAction& action) {
    switch (action.kind) {
        case HookAction::Kind::StartChordTimer: return "start";
        case HookAction::Kind::StopChordTimer: return "stop";
        case HookAction::Kind::SendClick: return "send " + std::string(action.command);
        case HookAction::Kind::ReplayKey: {
            std::string text = nameOf(action.scanCode);
            if (action.keyCode != action.scanCode + kKeyCodeOffset) text += "(wrong key code)";
            if (action.extended) text += " ext";
            return text + (action.down ? " down" : " up");
        }
    }
    return "?";
}

std::string describe(const HookActions& actions) {
    std::string text;
    for (const HookAction& action : actions) text += (text.empty() ? "" : ", ") + describe(action);
    return text;
}

// An empty action list leaves out the colon: a swallowed repeat is just "swallow", while a first
// chord key is "swallow: start".
std::string describe(const Decision& decision) {
    std::string text = decision.swallow ? "swallow" : "pass";
    if (!decision.actions.empty()) text += ": " + describe(decision.actions);
    return text;
}

// "A down", "S up +shift", "A repeat injected", "UP down ext", or "timer" / "remove".
// Flags "off" and "asleep" stand for Key clicks off and the device not Ready.
std::string feed(ChordMachine& machine, const std::string& input) {
    // These two calls return actions without a decision, so their expected text has no "pass" or
    // "swallow" in front.
    if (input == "timer") return describe(machine.onTimer());
    if (input == "remove") return describe(machine.onRemove());
    std::istringstream words(input);
    std::string key, motion, flag;
    words >> key >> motion;
    KeyEvent event;
    // at() throws for a name missing from kScan, so a misspelled key fails the test instead of
    // feeding scan code 0.
    event.scanCode = kScan.at(key);
    event.keyCode = event.scanCode + kKeyCodeOffset;
    event.motion = motion == "up" ? KeyMotion::Release : motion == "repeat" ? KeyMotion::Repeat : KeyMotion::Press;
    // Both flags and the modifiers start afresh on each line; nothing carries over. A sequence
    // with Shift held must repeat "+shift" on each step where it matters.
    bool enabled = true, ready = true;
    while (words >> flag) {
        if (flag == "+shift")
            event.modifiers.shift = true;
        else if (flag == "+ctrl")
            event.modifiers.ctrl = true;
        else if (flag == "+alt")
            event.modifiers.alt = true;
        else if (flag == "+lmeta")
            event.modifiers.leftMeta = true;
        else if (flag == "+rmeta")
            event.modifiers.rightMeta = true;
        else if (flag == "ext")
            event.extended = true;
        else if (flag == "injected")
            event.injected = true;
        else if (flag == "off")
            enabled = false;
        else if (flag == "asleep")
            ready = false;
        else
            ADD_FAILURE() << "unknown flag " << flag;
    }
    return describe(machine.onKey(event, enabled, ready));
}

struct Step {
    std::string input;
    std::string expected;
};

// Most sequences finish Idle, so only those that stop with a key held back or a chord still down
// name an end state.
struct Case {
    std::string name;
    std::vector<Step> steps;
    ChordState endState = ChordState::Idle;
};

// The first chord key is held back while the timer runs. A partner turns it into one click;
// anything else replays it ahead of the newer event, so the system sees keys in typing order. With
// A then D, A is replayed and D is held in its place; releasing A then gives "D down, A up", and
// D's own release passes. After a chord both keys stay swallowed until both are up, even if one is
// pressed again meanwhile. A timer that fires late yields only "stop", since no key is waiting.
const Case kCases[] = {
    {"quick tap reaches the system on release",
     {{"A down", "swallow: start"}, {"A up", "swallow: stop, A down, A up"}}},
    {"held key replays one press at the timeout, then repeats pass",
     {{"A down", "swallow: start"},
      {"A repeat", "swallow"},
      {"A repeat", "swallow"},
      {"timer", "stop, A down"},
      {"A repeat", "pass"},
      {"A up", "pass"}}},
    {"auto-repeat reported as a press is still a repeat",
     {{"A down", "swallow: start"}, {"A down", "swallow"}, {"A up", "swallow: stop, A down, A up"}}},
    {"chord, releases and a new press of a chord key are swallowed",
     {{"A down", "swallow: start"},
      {"S down", "swallow: stop, send click"},
      {"S up", "swallow"},
      {"A repeat", "swallow"},
      {"A up", "swallow"},
      {"A down", "swallow: start"}},
     ChordState::Pending},
    {"chord in the other order, first key released first",
     {{"S down", "swallow: start"},
      {"A down", "swallow: stop, send click"},
      {"S up", "swallow"},
      {"S down", "swallow"},
      {"A up", "swallow"},
      {"S up", "swallow"},
      {"S down", "swallow: start"}},
     ChordState::Pending},
    {"every other key passes during a chord and starts no new one",
     {{"L down", "swallow: start"},
      {"; down", "swallow: stop, send scroll"},
      {"G down", "pass"},
      {"D down", "pass"},
      {"D up", "pass"},
      {"L up", "swallow"},
      {"; up", "swallow"}}},
    {"no chord: the second key takes over and the first is replayed",
     {{"A down", "swallow: start"},
      {"D down", "swallow: stop, A down, start"},
      {"A up", "swallow: stop, D down, A up"},
      {"D up", "pass"}}},
    {"taken-over key can still make its own chord",
     {{"A down", "swallow: start"},
      {"D down", "swallow: stop, A down, start"},
      {"F down", "swallow: stop, send right"},
      {"D up", "swallow"},
      {"F up", "swallow"},
      {"A up", "pass"}}},
    {"another key during the window goes out after the held key",
     {{"A down", "swallow: start"}, {"G down", "swallow: stop, A down, G down"}, {"G up", "pass"}, {"A up", "pass"}}},
    {"release of another key during the window",
     {{"G down", "pass"}, {"A down", "swallow: start"}, {"G up", "swallow: stop, A down, G up"}, {"A up", "pass"}}},
    {"extended key during the window is replayed unchanged after the held key",
     {{"A down", "swallow: start"}, {"UP down ext", "swallow: stop, A down, UP ext down"}, {"UP up ext", "pass"}}},
    {"extended key with a chord key's scan code is another key",
     {{"A down", "swallow: start"}, {"A down ext", "swallow: stop, A down, A ext down"}}},
    {"modifier pressed during the window is replayed after the held key",
     {{"A down", "swallow: start"}, {"SHIFT down", "swallow: stop, A down, SHIFT down"}, {"S down +shift", "pass"}}},
    {"chord key held with a modifier never starts a chord",
     {{"A down +shift", "pass"}, {"S down +shift", "pass"}, {"S up", "pass"}, {"A up", "pass"}}},
    {"chord partner with a modifier held breaks the window",
     {{"A down", "swallow: start"}, {"S down +ctrl", "swallow: stop, A down, S down"}, {"S up", "pass"}}},
    {"injected events pass and leave no trace",
     {{"A down injected", "pass"},
      {"A down", "swallow: start"},
      {"A up injected", "pass"},
      {"S down injected", "pass"},
      {"S down", "swallow: stop, send click"}},
     ChordState::Chord},
    {"key clicks off: everything passes",
     {{"A down off", "pass"}, {"S down off", "pass"}, {"S up off", "pass"}, {"A up off", "pass"}}},
    {"device not ready: everything passes",
     {{"A down asleep", "pass"}, {"S down asleep", "pass"}, {"A up asleep", "pass"}, {"S up asleep", "pass"}}},
    {"turned off while a key is held back: replayed once, then untouched",
     {{"A down", "swallow: start"}, {"S down off", "swallow: stop, A down, S down"}, {"A up off", "pass"}}},
    {"removal replays the held-back key as pressed",
     {{"A down", "swallow: start"}, {"remove", "stop, A down"}, {"A up", "pass"}}},
    {"removal during a chord keeps swallowing its releases",
     {{"J down", "swallow: start"},
      {"K down", "swallow: stop, send drag"},
      {"remove", "stop"},
      {"J up", "swallow"},
      {"K up", "swallow"},
      {"G down", "pass"}}},
    {"late timer after the window closed replays nothing",
     {{"A down", "swallow: start"}, {"A up", "swallow: stop, A down, A up"}, {"timer", "stop"}}},
};

TEST(ChordMachine, FollowsEachSequence) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // One machine lives through all steps of a case and none is shared between cases. A failed
        // step doesn't end the loop, so later mismatches in the same case may only follow from the
        // first.
        ChordMachine machine;
        for (const Step& step : c.steps) EXPECT_EQ(feed(machine, step.input), step.expected) << step.input;
        EXPECT_EQ(machine.state(), c.endState);
    }
}

TEST(ChordMachine, EachModifierBlocksAChordStart) {
    for (const char* modifier : {"+shift", "+ctrl", "+alt", "+lmeta", "+rmeta"}) {
        ChordMachine machine;
        EXPECT_EQ(feed(machine, std::string("A down ") + modifier), "pass") << modifier;
        // Idle shows that the key was not held back, so no replay is owed later.
        EXPECT_EQ(machine.state(), ChordState::Idle) << modifier;
    }
}

TEST(Chords, TableHasTwelvePairsInEitherOrderAndNothingElse) {
    const std::uint32_t keys[] = {0x1E, 0x1F, 0x20, 0x21, 0x24, 0x25, 0x26, 0x27};
    const std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> expected = {
        {{0x1E, 0x1F}, "click"}, {{0x1F, 0x20}, "middle"}, {{0x20, 0x21}, "right"},  {{0x1E, 0x21}, "double"},
        {{0x24, 0x25}, "drag"},  {{0x25, 0x26}, "center"}, {{0x26, 0x27}, "scroll"}, {{0x24, 0x27}, "switchApp"},
        {{0x21, 0x24}, "paste"}, {{0x20, 0x25}, "copy"},   {{0x1F, 0x26}, "cut"},    {{0x1E, 0x27}, "selectAll"},
    };
    // All 64 ordered pairs are tried, a key with itself included. The twelve entries account for
    // 24 of them, and the other 40 must give no command.
    for (std::uint32_t a : keys) {
        for (std::uint32_t b : keys) {
            // The table stores the smaller code first, so the lookup sorts while chordCommand gets
            // the pair as it comes: (0x1F, 0x1E) is looked up as {0x1E, 0x1F} and must also give
            // "click". A new entry written larger code first would not be found.
            auto it = expected.find({std::min(a, b), std::max(a, b)});
            auto command = chordCommand(a, b);
            if (it == expected.end()) {
                EXPECT_FALSE(command) << std::hex << a << "+" << b;
            } else {
                ASSERT_TRUE(command) << std::hex << a << "+" << b;
                EXPECT_EQ(*command, it->second);
            }
        }
    }
}

TEST(Chords, OnlyTheHomeRowAreChordKeys) {
    for (std::uint32_t code = 0; code < 0x400; ++code) {
        // The gap at 0x22 and 0x23 is part of the rule. Scanning up to 0x3FF also catches a check
        // that looks at the low byte alone, which would accept 0x11E as 0x1E.
        bool homeRow = (code >= 0x1E && code <= 0x21) || (code >= 0x24 && code <= 0x27);
        EXPECT_EQ(isChordKey(code), homeRow) << std::hex << code;
    }
}

}  // namespace
}  // namespace kc::keyclicks
