#pragma once
#include <string>
#include <string_view>

namespace kc {

// Replaces each maximal invalid UTF-8 subsequence with U+FFFD.
std::string toValidUtf8(std::string_view bytes);

}  // namespace kc
