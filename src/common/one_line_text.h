#pragma once
// Texts from the device, the pages and files, made safe to write as one line
// of a log or a report.
#include <string>
#include <string_view>

namespace kc {

// Line breaks, control characters, the bidirectional controls and the
// invisible format characters are written as escapes ("\n", "\x1b",
// "\u202e", "\u200b"): none of them can start a forged line, move the cursor,
// reverse what follows it or make two different texts look alike.
std::string oneLineText(std::string_view text);

}  // namespace kc
