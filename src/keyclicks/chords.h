#pragma once
// The eight home-row keys by physical position and the pairs that make chords.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kc::keyclicks {

// Scan codes of the home row: A S D F and J K L ;.
inline constexpr std::uint64_t kChordKeyMask = (1ull << 0x1E) | (1ull << 0x1F) | (1ull << 0x20) | (1ull << 0x21) |
                                               (1ull << 0x24) | (1ull << 0x25) | (1ull << 0x26) | (1ull << 0x27);

constexpr bool isChordKey(std::uint32_t scanCode) {
    return scanCode <= 0x27 && ((kChordKeyMask >> scanCode) & 1u) != 0;
}

struct Chord {
    std::uint32_t first;
    std::uint32_t second;
    std::string_view command;
};

inline constexpr Chord kChords[] = {
    {0x1E, 0x1F, "click"}, {0x1F, 0x20, "middle"}, {0x20, 0x21, "right"},  {0x1E, 0x21, "double"},
    {0x24, 0x25, "drag"},  {0x25, 0x26, "center"}, {0x26, 0x27, "scroll"}, {0x24, 0x27, "switchApp"},
    {0x21, 0x24, "paste"}, {0x20, 0x25, "copy"},   {0x1F, 0x26, "cut"},    {0x1E, 0x27, "selectAll"},
};

// The command of the unordered pair, if the pair is a chord.
constexpr std::optional<std::string_view> chordCommand(std::uint32_t a, std::uint32_t b) {
    for (const Chord& chord : kChords) {
        if ((chord.first == a && chord.second == b) || (chord.first == b && chord.second == a)) return chord.command;
    }
    return std::nullopt;
}

}  // namespace kc::keyclicks
