/*
 * Checks the translation between what a Windows keyboard hook reports and the kernel's key codes.
 * A table of hand-written cases covers the way in through kernelKeyCode, then every code that
 * scanKeyOf knows is sent out and back and must return unchanged. The last test settles which scan
 * code is used where several keys lead to one code.
 */
#include "platform/windows/keyboard/key_codes.h"

#include <gtest/gtest.h>

#include <optional>

namespace kc::platform::windows_desktop {
namespace {

// One hook event and the code it must give; an empty code means the event stands for no known key.
// The extended flag matters as much as the number: scan code 0x53 gives 83 without it and 111 with
// it.
struct Case {
    const char* key = "";
    std::uint32_t virtualKey = 0;
    ScanKey scan;
    std::optional<std::uint16_t> code;
};

// Virtual-key codes and scan codes as a US keyboard gives them to the hook.
const Case kCases[] = {
    {"Esc", 0x1B, {0x01, false}, 1},
    {"A, first home-row key", 'A', {0x1E, false}, 30},
    {";, last home-row key", 0xBA, {0x27, false}, 39},
    {"left Shift", 0xA0, {0x2A, false}, 42},
    {"right Shift", 0xA1, {0x36, false}, 54},
    {"keypad dot", 0x6E, {0x53, false}, 83},
    {"102nd key", 0xE2, {0x56, false}, 86},
    {"F12", 0x7B, {0x58, false}, 88},
    {"F13", 0x7C, {0x64, false}, 183},
    {"F24", 0x87, {0x76, false}, 194},
    {"right Ctrl", 0xA3, {0x1D, true}, 97},
    {"right Alt", 0xA5, {0x38, true}, 100},
    {"keypad Enter", 0x0D, {0x1C, true}, 96},
    {"keypad slash", 0x6F, {0x35, true}, 98},
    {"Print Screen", 0x2C, {0x37, true}, 99},
    {"Left arrow", 0x25, {0x4B, true}, 105},
    {"Delete", 0x2E, {0x53, true}, 111},
    {"keypad Delete is no Delete", 0x6E, {0x53, false}, 83},
    {"Home", 0x24, {0x47, true}, 102},
    {"keypad 7 is no Home", 0x67, {0x47, false}, 71},
    {"left Windows key", 0x5B, {0x5B, true}, 125},
    {"right Windows key", 0x5C, {0x5C, true}, 126},
    {"Menu", 0x5D, {0x5D, true}, 127},
    {"NumLock comes extended", 0x90, {0x45, true}, 69},
    {"Pause shares NumLock's scan code", 0x13, {0x45, false}, 119},
    {"Ctrl+Break", 0x03, {0x46, true}, 119},
    {"volume up", 0xAF, {0x30, true}, 115},
    {"typed character, no key", 0xE7, {0x61, false}, std::nullopt},
    {"no scan code", 'A', {0x00, false}, std::nullopt},
    {"unknown extended code", 0xFF, {0x7F, true}, std::nullopt},
};

TEST(KeyCodesTest, HookEventsGetTheKernelsKeyCode) {
    for (const Case& c : kCases) EXPECT_EQ(kernelKeyCode(c.virtualKey, c.scan), c.code) << c.key;
}

TEST(KeyCodesTest, EveryKnownKeyIsWrittenBackWithTheScanCodeThatTypesIt) {
    int known = 0;
    for (std::uint16_t code = 0; code < 768; ++code) {
        const std::optional<ScanKey> scan = scanKeyOf(code);
        if (!scan) continue;
        ++known;
        // Code 119 goes out as scan code 0x45, which NumLock uses too, so its virtual key is
        // passed along. For the other codes the scan key alone must lead back, hence 0.
        const std::uint32_t virtualKey = code == 119 ? kVkPause : 0;
        EXPECT_EQ(kernelKeyCode(virtualKey, *scan), code) << "kernel code " << code;
    }
    // Codes without a scan key are skipped above, so a scanKeyOf that knew nothing would pass
    // without this floor of 133.
    EXPECT_GE(known, 83 + 50) << "the main block and the extended keys";
}

TEST(KeyCodesTest, KeysWithTwoScanCodesAreWrittenBackWithTheUsualOne) {
    EXPECT_EQ(scanKeyOf(99), (ScanKey{0x37, true})) << "Print Screen, not Alt+Print Screen";
    EXPECT_EQ(scanKeyOf(54), (ScanKey{0x36, false})) << "right Shift";
    // Ctrl+Break, extended 0x46, also reads as 119, so the way back has to choose one of the two.
    EXPECT_EQ(scanKeyOf(119), (ScanKey{0x45, false})) << "Pause";
    EXPECT_EQ(scanKeyOf(0), std::nullopt);
}

}  // namespace
}  // namespace kc::platform::windows_desktop
