#pragma once
// Texts from outside that go into the log or back to the page, cut to a size
// that can't flood either.
#include <cstddef>
#include <string>
#include <string_view>

namespace kc {

// The most of a value from outside that an error message repeats.
inline constexpr std::size_t kEchoedValueBytes = 1024;

// `text` whole when it holds at most `most` bytes; else its first bytes, cut
// between two characters, then "… ({n} more bytes)".
std::string cappedText(std::string_view text, std::size_t most);

}  // namespace kc
