/*
 * Holds back the press of a chord key until another key, its own release or the timer settles
 * whether it begins a chord. A known pair sends a click and both keys stay swallowed until
 * released; otherwise the held press is replayed ahead of whatever came after it. Decisions carry
 * a swallow flag and a list of actions whose order matters, because it preserves the order of
 * typing.
 */
#include "keyclicks/chord_machine.h"

#include "keyclicks/chords.h"

namespace kc::keyclicks {

// Releases count as blocked too, so only a press without modifiers, with the feature on and the
// device ready, can start or complete a chord.
bool ChordMachine::blocked(const KeyEvent& event, bool keyClicksEnabled, bool deviceReady) const {
    if (!event.isDown()) return true;
    if (!keyClicksEnabled || !deviceReady) return true;
    const Modifiers& held = event.modifiers;
    return held.shift || held.ctrl || held.alt || held.leftMeta || held.rightMeta;
}

// Replays the press that was held back. The extended flag can be a fixed false because extended
// keys never become pending. Stopping the timer is left to the caller.
void ChordMachine::releasePending(HookActions& actions) {
    state_ = ChordState::Idle;
    actions.push(HookAction::replay(pending_.scanCode, pending_.keyCode, false, true, pending_.source));
}

Decision ChordMachine::onKey(const KeyEvent& event, bool keyClicksEnabled, bool deviceReady) {
    Decision decision;
    // Replays come back as injected events; they must never join a chord.
    if (event.injected) return decision;

    const bool isDown = event.isDown();
    const bool notAllowed = blocked(event, keyClicksEnabled, deviceReady);
    // The old mark is read before the new one is set, so a second press with no release between
    // counts as a repeat. This runs before the chord checks, so blocked keys are tracked as well.
    auto slot = keysDown_[event.scanCode % kKeySlots];
    const bool repeat = isDown && slot;
    slot = isDown;
    const bool eligible = !notAllowed && !repeat && !event.extended;
    const bool chordKey = eligible && isChordKey(event.scanCode);

    switch (state_) {
        case ChordState::Idle:
            if (chordKey) {
                state_ = ChordState::Pending;
                pending_ = {event.scanCode, event.keyCode, event.source};
                decision.actions.push(HookAction::startTimer());
                decision.swallow = true;
            }
            return decision;

        case ChordState::Pending:
            // While a press is held back, every event that gets this far is swallowed and, where
            // needed, replayed after it; letting one through would put it ahead of the earlier
            // key.
            decision.swallow = true;
            if (event.scanCode == pending_.scanCode && !event.extended) {
                // Auto-repeats of the held-back key stay held back with it.
                if (isDown) return decision;
                // A plain tap: the press goes out first and then this release, so the pair arrives
                // complete.
                decision.actions.push(HookAction::stopTimer());
                releasePending(decision.actions);
                decision.actions.push(
                    HookAction::replay(event.scanCode, event.keyCode, event.extended, false, event.source));
                return decision;
            }
            if (chordKey) {
                decision.actions.push(HookAction::stopTimer());
                // For a known pair neither press is replayed, so the click takes the place of the
                // typed characters.
                if (auto command = chordCommand(pending_.scanCode, event.scanCode)) {
                    state_ = ChordState::Chord;
                    chord_ = {pending_.scanCode, event.scanCode, true, true};
                    decision.actions.push(HookAction::sendClick(*command));
                } else {
                    // No chord: the new key takes over and waits for its own partner.
                    releasePending(decision.actions);
                    // Order matters here: releasePending reads the old key and sets Idle, so the
                    // new key and the Pending state must be stored after it.
                    decision.actions.push(HookAction::startTimer());
                    state_ = ChordState::Pending;
                    pending_ = {event.scanCode, event.keyCode, event.source};
                }
                return decision;
            }
            // Covers everything else, such as a modified press, an extended key or the release of
            // a key pressed earlier.
            decision.actions.push(HookAction::stopTimer());
            releasePending(decision.actions);
            decision.actions.push(
                HookAction::replay(event.scanCode, event.keyCode, event.extended, isDown, event.source));
            return decision;

        case ChordState::Chord:
            if (event.scanCode == chord_.first || event.scanCode == chord_.second) {
                (event.scanCode == chord_.first ? chord_.firstDown : chord_.secondDown) = isDown;
                // With A and B as the chord, releasing A changes only its flag; the state returns
                // to Idle when B is up too. Other keys pass through meanwhile, even chord keys.
                if (!chord_.firstDown && !chord_.secondDown) state_ = ChordState::Idle;
                decision.swallow = true;
            }
            return decision;
    }
    return decision;
}

HookActions ChordMachine::onTimer() {
    HookActions actions;
    actions.push(HookAction::stopTimer());
    // In the Chord state there is no press to give back, so only the stop action is returned.
    if (state_ == ChordState::Pending) releasePending(actions);
    return actions;
}

// A press still held back on removal is replayed as if the timer had run out, so it is not lost.
HookActions ChordMachine::onRemove() { return onTimer(); }

void ChordMachine::forgetKeyboard(const KeySet& keysDown) {
    // A pending press is dropped without a replay. Only the marks of the keys passed in are
    // cleared, so others still held go on counting as repeats.
    state_ = ChordState::Idle;
    for (std::size_t code = 0; code < keysDown.size(); ++code)
        if (keysDown[code]) keysDown_[code] = false;
}

}  // namespace kc::keyclicks
