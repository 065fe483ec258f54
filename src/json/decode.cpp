/*
 * Turns single parsed values into C++ scalars. Each overload checks the kind first and writes the
 * output only when the value is accepted, so a refused value leaves the caller's variable as it
 * was. The integer overloads share one template that relies on the sign, magnitude and fit flags
 * set by the parser, and errors pass through errorAt to gain their position.
 */
#include "json/decode.h"

#include <cstdlib>
#include <limits>

namespace kc::json {

Error errorAt(const Value& value, std::string message) { return Error{std::move(message) + at(value.position)}; }

Error invalidType(const Value& value, std::string_view expected) {
    return errorAt(value, "invalid type: " + value.describe() + ", expected " + std::string(expected));
}

Error invalidValue(const Value& value, std::string_view expected) {
    return errorAt(value, "invalid value: " + value.describe() + ", expected " + std::string(expected));
}

Status decode(const Value& value, bool& out) {
    if (value.kind != Value::Kind::Bool) return invalidType(value, "a boolean");
    out = value.boolean;
    return success();
}

namespace {

template <class T>
Status decodeInteger(const Value& value, T& out, std::string_view name) {
    // The test is on how the number was written, so 1.0 and 1e3 are refused here although they are
    // whole.
    if (value.kind != Value::Kind::Number || !value.integral) return invalidType(value, name);
    using Limits = std::numeric_limits<T>;
    // Must come before any use of magnitude, which holds only the leading digits when the number
    // did not fit.
    if (!value.fits64) return invalidValue(value, name);
    if (value.negative) {
        // Minus zero is accepted for unsigned types too; the subtraction further down also needs a
        // magnitude of at least 1.
        if (value.magnitude == 0) {
            out = 0;
            return success();
        }
        if constexpr (!Limits::is_signed) {
            return invalidValue(value, name);
        } else {
            // Negating the minimum itself would overflow, so 1 is added before and after: for i32,
            // -(-2147483648 + 1) + 1 gives 2147483648.
            auto limit = static_cast<std::uint64_t>(-(Limits::min() + 1)) + 1;
            if (value.magnitude > limit) return invalidValue(value, name);
            // Going through magnitude - 1 keeps each step within int64: 2^63 becomes 2^63 - 1,
            // then its negative, then the i64 minimum.
            out = static_cast<T>(-static_cast<std::int64_t>(value.magnitude - 1) - 1);
            return success();
        }
    }
    if (value.magnitude > static_cast<std::uint64_t>(Limits::max())) return invalidValue(value, name);
    out = static_cast<T>(value.magnitude);
    return success();
}

}  // namespace

Status decode(const Value& value, std::uint8_t& out) { return decodeInteger(value, out, "u8"); }
Status decode(const Value& value, std::uint16_t& out) { return decodeInteger(value, out, "u16"); }
Status decode(const Value& value, std::uint32_t& out) { return decodeInteger(value, out, "u32"); }
Status decode(const Value& value, std::uint64_t& out) { return decodeInteger(value, out, "u64"); }
Status decode(const Value& value, std::int32_t& out) { return decodeInteger(value, out, "i32"); }
Status decode(const Value& value, std::int64_t& out) { return decodeInteger(value, out, "i64"); }

Status decode(const Value& value, double& out) {
    if (value.kind != Value::Kind::Number) return invalidType(value, "f64");
    // Converts the literal text, so integers too large for 64 bits are still accepted here,
    // rounded to a double.
    out = std::strtod(value.number.c_str(), nullptr);
    return success();
}

Status decode(const Value& value, std::string& out) {
    if (value.kind != Value::Kind::String) return invalidType(value, "a string");
    out = value.string;
    return success();
}

}  // namespace kc::json
