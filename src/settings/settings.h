#pragma once
// The application's own settings, a plain record clamped wherever it enters
// the program.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/system_words.h"
#include "json/decode.h"
#include "json/write.h"

namespace kc::settings {

enum class Theme : std::uint8_t { System = 0, Light = 1, Dark = 2 };

inline constexpr std::uint32_t kChordWindowMinMs = 20;
inline constexpr std::uint32_t kChordWindowMaxMs = 150;
inline constexpr std::uint32_t kFeedbackMinMs = 500;
inline constexpr std::uint32_t kFeedbackMaxMs = 3000;

struct Settings {
    bool keyClicks = false;
    std::uint32_t chordWindowMs = 50;
    bool feedback = true;
    std::uint32_t feedbackMs = 1000;
    Theme theme = Theme::System;
    // Written after the first five, so older versions read the file as before.
    bool lowBatteryNotice = true;

    bool operator==(const Settings&) const = default;
};

Settings clamped(Settings settings);

std::string_view themeKey(Theme theme);                             // "system", "light", "dark"
std::string themeName(Theme theme, const SystemWords& words = {});  // as the log shows it
std::string_view onOff(bool value);

Status decode(const json::Value& value, Theme& out);
Status decode(const json::Value& value, Settings& out);

json::Ordered toJson(const Settings& settings);
// The settings file's own form: indented by two, no final line break.
std::string toFileText(const Settings& settings);
// Reads the settings file's text; the error names the first problem and its position.
Result<Settings> fromFileText(std::string_view text);

}  // namespace kc::settings
