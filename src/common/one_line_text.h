#pragma once
// Texts from the device, the pages and files, made safe to write as one line
// of a log or a report.
#include <string>
#include <string_view>

namespace kc {

// Line breaks, control characters and the bidirectional controls are written
// as escapes ("\n", "\x1b", "\u202e"): none of them can start a forged line,
// move the cursor or reverse what follows it.
std::string oneLineText(std::string_view text);

}  // namespace kc
