#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kc::firmware {

// Without leading and trailing Unicode white space; `text` is valid UTF-8.
std::string trimUnicodeSpace(std::string_view text);

// Bytes up to the first zero (or the whole field) as UTF-8, each invalid
// sequence replaced by U+FFFD, without surrounding white space.
std::string readTextField(std::span<const std::uint8_t> field);

}  // namespace kc::firmware
