#pragma once
// Writing JSON text. Payload records keep their keys in the order they are
// built (ordered_json); device messages use sorted keys (plain json).
// Invalid UTF-8 in strings is replaced rather than thrown.
#include <nlohmann/json.hpp>
#include <string>

namespace kc::json {

using Ordered = nlohmann::ordered_json;
using Sorted = nlohmann::json;

inline std::string compact(const Ordered& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
inline std::string compact(const Sorted& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
inline std::string indented(const Ordered& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kc::json
