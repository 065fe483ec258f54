/*
 * Times ChordMachine::onKey one event at a time. Each benchmark hands decide a short array in
 * which a pressed key is also released, so the sequence can repeat without leaving a key down.
 */
#include <benchmark/benchmark.h>

#include <array>

#include "keyclicks/chord_machine.h"

namespace {

using kc::keyclicks::ChordMachine;
using kc::keyclicks::KeyEvent;
using kc::keyclicks::KeyMotion;

KeyEvent key(std::uint32_t code, KeyMotion motion) {
    // Fields not set below keep KeyEvent's defaults.
    KeyEvent event;
    event.scanCode = code;
    event.keyCode = code;
    event.motion = motion;
    return event;
}

// Each iteration decides one event of a repeating sequence, so the machine
// goes through its real states.
template <std::size_t N>
void decide(benchmark::State& state, const std::array<KeyEvent, N>& events) {
    // Built once, outside the timed loop, so what one event leaves behind is there for the next.
    ChordMachine machine;
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(machine.onKey(events[next], true, true));
        // Wraps by comparison instead of a division: with four events next runs 0, 1, 2, 3, 0.
        next = next + 1 == N ? 0 : next + 1;
    }
}

void BM_ChordDecisionPassThroughKey(benchmark::State& state) {
    decide(state, std::array{key(0x22, KeyMotion::Press), key(0x22, KeyMotion::Release)});
}
BENCHMARK(BM_ChordDecisionPassThroughKey);

// The second key goes down and up while the first is still held.
void BM_ChordDecisionChordKey(benchmark::State& state) {
    decide(state, std::array{key(0x1E, KeyMotion::Press), key(0x1F, KeyMotion::Press), key(0x1F, KeyMotion::Release),
                             key(0x1E, KeyMotion::Release)});
}
BENCHMARK(BM_ChordDecisionChordKey);

}  // namespace
