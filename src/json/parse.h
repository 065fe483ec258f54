#pragma once
// Strict JSON text reading: one value, white space around it, nothing after.
#include <string_view>

#include "common/result.h"
#include "json/value.h"

namespace kc::json {

// Deeper nesting than this is refused, so hostile input cannot exhaust the stack.
inline constexpr int kMaxDepth = 128;

// Error messages end with " at line {line} column {column}".
Result<Value> parse(std::string_view text);

std::string at(Position position);

}  // namespace kc::json
