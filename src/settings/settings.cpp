/*
 * Converts the settings record to and from JSON and the settings file's text. Writing goes through
 * toJson and reading through the field table in decode, so a new setting needs the same key in
 * both. Reading doesn't limit the numbers; that is left to clamped.
 */
#include "settings/settings.h"

#include <algorithm>

namespace kc::settings {

// A number outside its range moves to the nearer end: a chord window of 5 becomes 20, one of 400
// becomes 150. Flags and theme pass unchanged.
Settings clamped(Settings settings) {
    settings.chordWindowMs = std::clamp(settings.chordWindowMs, kChordWindowMinMs, kChordWindowMaxMs);
    settings.feedbackMs = std::clamp(settings.feedbackMs, kFeedbackMinMs, kFeedbackMaxMs);
    return settings;
}

std::string_view themeKey(Theme theme) {
    switch (theme) {
        case Theme::Light: return "light";
        case Theme::Dark: return "dark";
        case Theme::System: break;
    }
    // Theme::System ends here, as would a value outside the enum, so there is a key for whatever
    // comes in.
    return "system";
}

std::string themeName(Theme theme, const SystemWords& words) {
    return theme == Theme::System ? "same as " + words.system : std::string(themeKey(theme));
}

std::string_view onOff(bool value) { return value ? "on" : "off"; }

// Compares with themeKey, so it accepts exactly what toJson writes, case included. On an error
// `out` keeps its value.
Status decode(const json::Value& value, Theme& out) {
    if (value.kind != json::Value::Kind::String) return json::invalidType(value, "one of `system`, `light`, `dark`");
    for (Theme theme : {Theme::System, Theme::Light, Theme::Dark}) {
        if (value.string == themeKey(theme)) {
            out = theme;
            return success();
        }
    }
    return json::errorAt(value, "unknown variant `" + value.string + "`, expected one of `system`, `light`, `dark`");
}

Status decode(const json::Value& value, Settings& out) {
    static const json::Field<Settings> fields[] = {
        json::field<&Settings::keyClicks>("keyClicks"), json::field<&Settings::chordWindowMs>("chordWindowMs"),
        json::field<&Settings::feedback>("feedback"),   json::field<&Settings::feedbackMs>("feedbackMs"),
        json::field<&Settings::theme>("theme"),         json::field<&Settings::lowBatteryNotice>("lowBatteryNotice"),
    };
    return json::decodeRecord(value, "struct Settings", fields, out);
}

json::Ordered toJson(const Settings& settings) {
    json::Ordered out;
    out["keyClicks"] = settings.keyClicks;
    out["chordWindowMs"] = settings.chordWindowMs;
    out["feedback"] = settings.feedback;
    out["feedbackMs"] = settings.feedbackMs;
    out["theme"] = themeKey(settings.theme);
    out["lowBatteryNotice"] = settings.lowBatteryNotice;
    return out;
}

std::string toFileText(const Settings& settings) { return json::indented(toJson(settings)); }

Result<Settings> fromFileText(std::string_view text) { return json::read<Settings>(text); }

}  // namespace kc::settings
