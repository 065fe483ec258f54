/*
 * Checks how JSON text becomes a C++ record and which exact message a refusal gives. json::read
 * goes straight from text to a Pair through the decode overload below, while the last two tests
 * call parse and decode apart to show which step refuses. Error texts in the table are compared
 * whole, with line and column, so a change of wording or position breaks cases here.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "json/decode.h"

namespace kc::json {
namespace {

// The defaults 7 and -1 are not zero, so a field missing from the input can be told from one that
// was zeroed.
struct Pair {
    std::uint32_t count = 7;
    std::int32_t offset = -1;
    std::optional<std::string> label;
};

Status decode(const Value& value, Pair& out) {
    // Row order is also the order of the array form: [5, 6, "x"] gives count 5 and offset 6.
    // Moving a row changes what such input means.
    static const Field<Pair> fields[] = {
        field<&Pair::count>("count"),
        field<&Pair::offset>("offset"),
        field<&Pair::label>("label"),
    };
    return decodeRecord(value, "struct Pair", fields, out);
}

struct ReadCase {
    const char* text;
    std::uint32_t count;
    std::int32_t offset;
};

class RecordAccepts : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RecordAccepts, GivesFieldsAndDefaults) {
    auto read = json::read<Pair>(GetParam().text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->count, GetParam().count);
    EXPECT_EQ(read->offset, GetParam().offset);
}

// Covers the ends of both integer ranges, an unknown field with nested content that is skipped,
// and arrays shorter than the record: [5] sets count and leaves offset at -1. Test names come from
// the index, so inserting a case renames those after it.
INSTANTIATE_TEST_SUITE_P(Forms, RecordAccepts,
                         ::testing::Values(ReadCase{R"({"count": 3, "offset": -9})", 3, -9},
                                           ReadCase{R"({"offset": 2147483647})", 7, 2147483647},
                                           ReadCase{R"({"offset": -2147483648})", 7, INT32_MIN},
                                           ReadCase{R"({"count": 4294967295})", 4294967295u, -1},
                                           ReadCase{R"({"other": {"deep": [1, {"x": null}]}, "count": 1})", 1, -1},
                                           ReadCase{R"([5])", 5, -1}, ReadCase{R"([5, 6, "x"])", 5, 6},
                                           ReadCase{R"([])", 7, -1}, ReadCase{" \t\r\n{} \n", 7, -1},
                                           ReadCase{R"({"count": -0})", 0, -1}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

struct ErrorCase {
    const char* text;
    const char* message;
};

class RecordRefuses : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RecordRefuses, WithDescriptionAndPosition) {
    auto read = json::read<Pair>(GetParam().text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, GetParam().message);
}

// Columns count from 1. A value of the wrong type is reported where it starts, a repeated key at
// its second opening quote, and input that stops early one past its end: 11 characters give column
// 12. In 01 the zero is already a whole number, so the 1 at column 12 is the unexpected character.
INSTANTIATE_TEST_SUITE_P(
    Errors, RecordRefuses,
    ::testing::Values(
        ErrorCase{R"({"count": 1, "count": 2})", "duplicate field `count` at line 1 column 14"},
        ErrorCase{R"({"count": "1"})", "invalid type: string \"1\", expected u32 at line 1 column 11"},
        ErrorCase{R"({"count": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 11"},
        ErrorCase{R"({"count": 1e2})", "invalid type: floating point `1e2`, expected u32 at line 1 column 11"},
        ErrorCase{R"({"count": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
        ErrorCase{R"({"count": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 11"},
        ErrorCase{R"({"offset": 2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 12"},
        ErrorCase{R"({"offset": -2147483649})",
                  "invalid value: integer `-2147483649`, expected i32 at line 1 column 12"},
        ErrorCase{"{\n  \"count\": true\n}", "invalid type: boolean `true`, expected u32 at line 2 column 12"},
        ErrorCase{R"([1, 2, "a", 4])",
                  "invalid length 4, expected struct Pair with at most 3 elements at line 1 column 1"},
        ErrorCase{R"("text")", "invalid type: string \"text\", expected struct Pair at line 1 column 1"},
        ErrorCase{R"({} x)", "trailing characters at line 1 column 4"},
        ErrorCase{R"({}{})", "trailing characters at line 1 column 3"},
        ErrorCase{"{\"count\": 1", "EOF while parsing an object at line 1 column 12"},
        ErrorCase{R"({"count": 1))", "expected `,` or `}` at line 1 column 12"},
        ErrorCase{"", "EOF while parsing a value at line 1 column 1"},
        ErrorCase{R"({"count": 01})", "expected `,` or `}` at line 1 column 12"},
        ErrorCase{R"({count: 1})", "key must be a string at line 1 column 2"},
        ErrorCase{"{\"label\": \"a\xff\"}", "invalid unicode code point at line 1 column 13"},
        ErrorCase{"{\"label\": \"\xc0\xaf\"}", "invalid unicode code point at line 1 column 12"},
        ErrorCase{R"({"label": "\ud800"})", "unexpected end of hex escape at line 1 column 18"},
        ErrorCase{"{\"label\": \"a\nb\"}",
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(StrictReader, RefusesDeepNestingWithoutExhaustingTheStack) {
    // None of these brackets is closed, so a recursive reader without a depth limit would go
    // 100000 levels down before meeting the end of input.
    std::string deep(100000, '[');
    auto read = json::read<Pair>(deep);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find("recursion limit exceeded"), std::string::npos);
}

TEST(StrictReader, DecodesEscapesAndSurrogatePairs) {
    // The pair D83D DE00 combines to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is F0 9F 98
    // 80 in UTF-8.
    auto read = json::read<Pair>(R"({"label": "a\"\\\/\n\u00e9\ud83d\ude00"})");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->label, std::optional<std::string>("a\"\\/\n\xc3\xa9\xf0\x9f\x98\x80"));
}

TEST(StrictReader, NullGivesAnEmptyOptional) {
    auto read = json::read<Pair>(R"({"label": null})");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->label.has_value());
}

TEST(StrictReader, MapsRefuseRepeatedKeys) {
    // Parsing accepts the repeated key and decode refuses it, so the parsed value must carry
    // enough to report where the second key began, column 10.
    auto parsed = parse(R"({"a": 1, "a": 2})");
    ASSERT_TRUE(parsed);
    std::map<std::string, std::int32_t> out;
    auto status = decode(*parsed, out);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "duplicate field `a` at line 1 column 10");
}

TEST(StrictReader, ErrorInsideNestedRecordLeavesOutputUntouched) {
    // The failure comes from the second record, behind a good first one, and the vector must keep
    // the length it had before the call.
    auto parsed = parse(R"([{"count": 1}, {"count": "x"}])");
    ASSERT_TRUE(parsed);
    std::vector<Pair> out(1);
    ASSERT_FALSE(decode(*parsed, out));
    EXPECT_EQ(out.size(), 1u);
}

}  // namespace
}  // namespace kc::json
