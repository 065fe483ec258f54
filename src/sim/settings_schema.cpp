/*
 * Builds the list of settings the simulated device describes, starts from and accepts. Three local
 * builders fill the fields that go with a kind, and optional display fields are then set on the
 * entry just added. The order of the entries is their index on the link, so it is numbered once
 * the list is complete.
 */
#include "sim/simulated_kestrov.h"

namespace kc::sim {

std::vector<ble::SettingInfo> settingsSchema() {
    using ble::SettingInfo;
    using ble::ShownIf;
    // The kind texts matter beyond display: SimulatedKestrov::applySetting compares them to pick
    // the limits. For a number it clamps to min and max but doesn't enforce step.
    auto number = [](std::string key, std::string group, std::string title, std::int32_t def, std::int32_t min,
                     std::int32_t max, std::int32_t step) {
        SettingInfo info;
        info.key = std::move(key);
        info.group = std::move(group);
        info.title = std::move(title);
        info.kind = "number";
        info.defaultValue = def;
        info.min = min;
        info.max = max;
        info.step = step;
        return info;
    };
    auto toggle = [](std::string key, std::string group, std::string title, std::int32_t def) {
        SettingInfo info;
        info.key = std::move(key);
        info.group = std::move(group);
        info.title = std::move(title);
        info.kind = "toggle";
        info.defaultValue = def;
        info.max = 1;
        info.step = 1;
        return info;
    };
    auto choice = [](std::string key, std::string group, std::string title, std::int32_t def,
                     std::vector<std::string> choices) {
        SettingInfo info;
        info.key = std::move(key);
        info.group = std::move(group);
        info.title = std::move(title);
        info.kind = "choice";
        info.defaultValue = def;
        // The value is an index into choices, so three choices give the range 0 to 2.
        info.max = std::int32_t(choices.size()) - 1;
        info.step = 1;
        info.choices = std::move(choices);
        return info;
    };

    std::vector<SettingInfo> schema;
    schema.push_back(number("speed", "Pointer", "Pointer speed", 5, 1, 10, 1));
    schema.back().detail = "How far the pointer moves when you turn your head.";
    schema.push_back(number("smoothing", "Pointer", "Smoothing", 15, 0, 50, 5));
    // Values stay integers on the link; decimals, unit and zero only travel beside them in the
    // descriptor.
    schema.back().decimals = 1;
    schema.back().unit = "s";
    schema.back().zero = "off";
    schema.push_back(toggle("invertY", "Pointer", "Invert up and down", 0));
    schema.push_back(choice("hand", "Pointer", "Dominant side", 0, {"Right", "Left"}));

    schema.push_back(toggle("dwell", "Clicks", "Dwell click", 0));
    schema.back().detail = "Clicks when the pointer rests.";
    schema.push_back(number("dwellTime", "Clicks", "Dwell time", 800, 200, 3000, 100));
    schema.back().decimals = 3;
    schema.back().unit = "s";
    // Refers to another entry by key and value, so renaming the "dwell" key means changing it here
    // too.
    schema.back().shownIf = ShownIf{"dwell", 1};
    schema.push_back(choice("clickSound", "Clicks", "Click sound", 1, {"Off", "Soft", "Loud"}));

    schema.push_back(toggle("voice", "Voice", "Voice commands", 1));
    schema.push_back(choice("wakeWord", "Voice", "Wake word", 0, {"Kestrov", "Computer", "Hey pointer"}));
    schema.back().shownIf = ShownIf{"voice", 1};
    schema.push_back(number("micGain", "Voice", "Microphone gain", 0, -12, 12, 3));
    schema.back().unit = "dB";
    schema.back().shownIf = ShownIf{"voice", 1};

    schema.push_back(number("sleepAfter", "Power", "Sleep after", 90, 0, 480, 15));
    schema.back().format = "hm";
    schema.back().zero = "never";
    schema.push_back(number("standbyAfter", "Power", "Standby when taken off after", 5, 0, 60, 1));
    schema.back().unit = "min";
    schema.back().zero = "at once";

    // Runs last because n needs the final size: the 12 settings get i from 0 to 11 and n = 12.
    for (std::size_t i = 0; i < schema.size(); ++i) {
        schema[i].i = std::uint32_t(i);
        schema[i].n = std::uint32_t(schema.size());
    }
    return schema;
}

}  // namespace kc::sim
