#pragma once
// A parsed JSON value that remembers where it stood in the text, so that
// record readers can name the line and column of a bad field.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kc::json {

struct Position {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
};

struct Member;

struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Kind kind = Kind::Null;
    Position position;
    bool boolean = false;
    // Numbers: the literal as written, whether it has no fraction or exponent,
    // and its sign and magnitude when that magnitude fits in 64 bits.
    std::string number;
    bool integral = false;
    bool negative = false;
    bool fits64 = false;
    std::uint64_t magnitude = 0;
    std::string string;
    std::vector<Value> items;
    // Members in text order; repeated keys are kept so readers can refuse them.
    std::vector<Member> members;
    std::vector<Position> keyPositions;

    bool isNull() const { return kind == Kind::Null; }
    // What the value is, for error texts: "string \"yes\"", "integer `5`", "map".
    std::string describe() const;
};

// Named like std::pair's fields so that structured bindings read naturally.
struct Member {
    std::string first;
    Value second;
};

}  // namespace kc::json
