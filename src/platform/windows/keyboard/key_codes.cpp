#include "platform/windows/keyboard/key_codes.h"

namespace kc::platform::windows_desktop {

namespace {

struct Entry {
    ScanKey key;
    std::uint16_t code = 0;
};

constexpr std::uint16_t kKeyNumLock = 69;
constexpr std::uint16_t kKeyPause = 119;
constexpr std::uint16_t kLastMainBlockKey = 83;  // keypad dot, scan 0x53

// Everything past the main block. Where two scan codes give one key, the
// first entry is the one written back.
constexpr Entry kTable[] = {
    {{0x56, false}, 86},   // 102nd key
    {{0x57, false}, 87},   // F11
    {{0x58, false}, 88},   // F12
    {{0x59, false}, 117},  // keypad =
    {{0x64, false}, 183},  // F13
    {{0x65, false}, 184},      {{0x66, false}, 185}, {{0x67, false}, 186}, {{0x68, false}, 187},
    {{0x69, false}, 188},      {{0x6A, false}, 189}, {{0x6B, false}, 190}, {{0x6C, false}, 191},
    {{0x6D, false}, 192},      {{0x6E, false}, 193},  // F23
    {{0x76, false}, 194},                             // F24
    {{0x70, false}, 93},                              // katakana/hiragana
    {{0x73, false}, 89},                              // ro
    {{0x79, false}, 92},                              // henkan
    {{0x7B, false}, 94},                              // muhenkan
    {{0x7D, false}, 124},                             // yen
    {{0x7E, false}, 121},                             // keypad comma
    {{0x1C, true}, 96},                               // keypad Enter
    {{0x1D, true}, 97},                               // right Ctrl
    {{0x35, true}, 98},                               // keypad /
    {{0x37, true}, 99},                               // Print Screen
    {{0x54, false}, 99},                              // Alt+Print Screen
    {{0x38, true}, 100},                              // right Alt
    {{0x47, true}, 102},                              // Home
    {{0x48, true}, 103},                              // Up
    {{0x49, true}, 104},                              // Page Up
    {{0x4B, true}, 105},                              // Left
    {{0x4D, true}, 106},                              // Right
    {{0x4F, true}, 107},                              // End
    {{0x50, true}, 108},                              // Down
    {{0x51, true}, 109},                              // Page Down
    {{0x52, true}, 110},                              // Insert
    {{0x53, true}, 111},                              // Delete
    {{0x46, true}, kKeyPause},                        // Ctrl+Break
    {{0x5B, true}, 125},                              // left Windows key
    {{0x5C, true}, 126},                              // right Windows key
    {{0x5D, true}, 127},                              // Menu
    {{0x5E, true}, 116},                              // Power
    {{0x5F, true}, 142},                              // Sleep
    {{0x63, true}, 143},                              // Wake
    {{0x10, true}, 165},                              // previous track
    {{0x19, true}, 163},                              // next track
    {{0x20, true}, 113},                              // mute
    {{0x21, true}, 140},                              // calculator
    {{0x22, true}, 164},                              // play/pause
    {{0x24, true}, 166},                              // stop media
    {{0x2E, true}, 114},                              // volume down
    {{0x30, true}, 115},                              // volume up
    {{0x32, true}, 172},                              // browser home
    {{0x65, true}, 217},                              // search
    {{0x66, true}, 156},                              // favourites
    {{0x67, true}, 173},                              // refresh
    {{0x68, true}, 128},                              // browser stop
    {{0x69, true}, 159},                              // forward
    {{0x6A, true}, 158},                              // back
    {{0x6B, true}, 157},                              // my computer
    {{0x6C, true}, 155},                              // mail
    {{0x6D, true}, 226},                              // media select
    {{0x36, true}, 54},                               // right Shift sent as extended by some software
};

}  // namespace

std::optional<std::uint16_t> kernelKeyCode(std::uint32_t virtualKey, ScanKey key) {
    if (virtualKey == kVkPacket || key.scan == 0) return std::nullopt;
    // Pause comes as NumLock's scan code without the extended flag, NumLock
    // itself with it.
    if (key.scan == 0x45) return virtualKey == kVkPause ? kKeyPause : kKeyNumLock;
    if (!key.extended && key.scan <= kLastMainBlockKey) return key.scan;
    for (const Entry& entry : kTable)
        if (entry.key == key) return entry.code;
    return std::nullopt;
}

std::optional<ScanKey> scanKeyOf(std::uint16_t kernelCode) {
    if (kernelCode == kKeyNumLock) return ScanKey{0x45, true};
    if (kernelCode == kKeyPause) return ScanKey{0x45, false};
    if (kernelCode >= 1 && kernelCode <= kLastMainBlockKey) return ScanKey{kernelCode, false};
    for (const Entry& entry : kTable)
        if (entry.code == kernelCode) return entry.key;
    return std::nullopt;
}

}  // namespace kc::platform::windows_desktop
