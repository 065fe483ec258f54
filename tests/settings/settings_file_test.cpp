/*
 * Checks how settings text is read, refused and written. Reading and limiting are separate steps:
 * fromFileText gives either Settings or an error message with a position, and clamped then brings
 * numbers into range, so an out-of-range number is not an error. Writing is checked down to the
 * byte for the file form and the compact payload, and a round trip ties reading and writing
 * together.
 */
#include <gtest/gtest.h>

#include "settings/settings.h"

namespace kc::settings {
namespace {

struct FileCase {
    const char* name;
    const char* text;
    Settings expected;
};

// Starts from the defaults and changes only what the case names, so each such case also checks
// that keys missing from the text keep their defaults.
Settings with(const std::function<void(Settings&)>& change) {
    Settings s;
    change(s);
    return s;
}

class SettingsFileReads : public ::testing::TestWithParam<FileCase> {};

TEST_P(SettingsFileReads, AcceptedForms) {
    auto read = fromFileText(GetParam().text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(clamped(*read), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, SettingsFileReads,
    ::testing::Values(
        FileCase{"object", R"({"keyClicks":true,"chordWindowMs":80,"feedback":false,"feedbackMs":2000,"theme":"dark"})",
                 Settings{true, 80, false, 2000, Theme::Dark}},
        FileCase{"clamped", R"({"chordWindowMs": 500, "theme": "dark"})", with([](Settings& s) {
                     // 500 is above the upper limit and comes down to 150.
                     s.chordWindowMs = 150;
                     s.theme = Theme::Dark;
                 })},
        FileCase{"clampedLow", R"({"chordWindowMs": 0, "feedbackMs": 4294967295})", with([](Settings& s) {
                     // 0 is raised to the lower limit.
                     s.chordWindowMs = 20;
                     // 4294967295 is the largest u32, so it still parses and is then brought down
                     // to 3000.
                     s.feedbackMs = 3000;
                 })},
        FileCase{"unknownKeys", R"({"colour": 3, "nested": {"a": [1, 2]}, "keyClicks": true})",
                 with([](Settings& s) { s.keyClicks = true; })},
        FileCase{"arrayShort", R"([true, 30])", with([](Settings& s) {
                     // An array fills the fields by position: true goes to keyClicks and 30 to
                     // chordWindowMs, and the fields after them keep their defaults.
                     s.keyClicks = true;
                     s.chordWindowMs = 30;
                 })},
        FileCase{"arrayFull", R"([false, 20, false, 500, "light"])", Settings{false, 20, false, 500, Theme::Light}},
        FileCase{"arraySix", R"([false, 20, false, 500, "light", false])",
                 Settings{false, 20, false, 500, Theme::Light, false}},
        FileCase{"batteryNoticeOff", R"({"theme": "dark", "lowBatteryNotice": false})", with([](Settings& s) {
                     s.theme = Theme::Dark;
                     s.lowBatteryNotice = false;
                 })},
        FileCase{"whitespace", " \r\n\t{}\n\n", Settings{}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamagedCase {
    const char* name;
    const char* text;
    const char* reason;
};

class SettingsFileDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(SettingsFileDamaged, GivesReasonWithPosition) {
    auto read = fromFileText(GetParam().text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, GetParam().reason);
}

// Columns count from 1 and point at the start of the offending token: in wrongType the brace is
// column 1, the quoted key fills 2 to 12, and after the colon and a space the value begins at 15.
// For a duplicate it is the second key, here at 21. 1000.0 is refused although it is a whole
// number, because it is written as a fraction.
INSTANTIATE_TEST_SUITE_P(
    Damaged, SettingsFileDamaged,
    ::testing::Values(
        DamagedCase{"wrongType", R"({"keyClicks": "yes"})",
                    "invalid type: string \"yes\", expected a boolean at line 1 column 15"},
        DamagedCase{"duplicate", R"({"keyClicks": true, "keyClicks": false})",
                    "duplicate field `keyClicks` at line 1 column 21"},
        DamagedCase{"themeCase", R"({"theme": "Dark"})",
                    "unknown variant `Dark`, expected one of `system`, `light`, `dark` at line 1 column 11"},
        DamagedCase{"negative", R"({"feedbackMs": -5})",
                    "invalid value: integer `-5`, expected u32 at line 1 column 16"},
        DamagedCase{"fraction", R"({"feedbackMs": 1000.0})",
                    "invalid type: floating point `1000.0`, expected u32 at line 1 column 16"},
        DamagedCase{"tooLong", R"([true, 50, true, 1000, "system", true, 1])",
                    "invalid length 7, expected struct Settings with at most 6 elements at line 1 column 1"},
        DamagedCase{"batteryNoticeType", R"({"lowBatteryNotice": 1})",
                    "invalid type: integer `1`, expected a boolean at line 1 column 22"},
        DamagedCase{"trailing", "{}\n// comment", "trailing characters at line 2 column 1"},
        DamagedCase{"binary", "\x89PNG\r\n", "expected value at line 1 column 1"},
        DamagedCase{"empty", "", "EOF while parsing a value at line 1 column 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Also pins the defaults themselves, the two-space indent and the lack of a line break at the end.
TEST(SettingsFileWrite, DefaultsByteForByte) {
    EXPECT_EQ(toFileText(Settings{}),
              "{\n  \"keyClicks\": false,\n  \"chordWindowMs\": 50,\n  \"feedback\": true,\n"
              "  \"feedbackMs\": 1000,\n  \"theme\": \"system\",\n  \"lowBatteryNotice\": true\n}");
}

TEST(SettingsFileWrite, RoundTripsEveryTheme) {
    for (Theme theme : {Theme::System, Theme::Light, Theme::Dark}) {
        // Apart from System, each value differs from its default, so a field that is not written
        // or not read back shows as a difference. 20 and 3000 are the limits themselves.
        Settings s{true, 20, false, 3000, theme, false};
        auto read = fromFileText(toFileText(s));
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, s);
    }
}

TEST(SettingsJson, PayloadIsCompactInFieldOrder) {
    EXPECT_EQ(json::compact(toJson(Settings{})),
              R"({"keyClicks":false,"chordWindowMs":50,"feedback":true,"feedbackMs":1000,"theme":"system",)"
              R"("lowBatteryNotice":true})");
}

}  // namespace
}  // namespace kc::settings
