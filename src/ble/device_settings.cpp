/*
 * Turns the device's settings JSON into records, and records into JSON for the pages and messages
 * for the device. Descriptors come in through the decode() overloads and values through
 * readSettingValues(); both toJson() overloads write the combined form that Kestrov sends out. The
 * functions share no changing state, since the field tables are constant once built.
 */
#include "ble/device_settings.h"

namespace kc::ble {

std::string_view loadStateKey(SettingsLoadState state) {
    switch (state) {
        case SettingsLoadState::Unavailable: return "unavailable";
        case SettingsLoadState::Loading: return "loading";
        case SettingsLoadState::Ready: return "ready";
        case SettingsLoadState::Failed: return "failed";
    }
    // Reached only by a number outside the enum, which is reported as unavailable.
    return "unavailable";
}

kc::Status decode(const json::Value& value, ShownIf& out) {
    static const json::Field<ShownIf> fields[] = {
        json::field<&ShownIf::k>("k"),
        json::field<&ShownIf::v>("v"),
    };
    return json::decodeRecord(value, "struct ShownIf", fields, out);
}

kc::Status decode(const json::Value& value, SettingInfo& out) {
    // Ties each JSON name to its member, built once on the first call. The names are the device's
    // format; `defaultValue` is read from "default", which can't be a member name in C++.
    static const json::Field<SettingInfo> fields[] = {
        json::field<&SettingInfo::n>("n"),
        json::field<&SettingInfo::i>("i"),
        json::field<&SettingInfo::key>("key"),
        json::field<&SettingInfo::group>("group"),
        json::field<&SettingInfo::title>("title"),
        json::field<&SettingInfo::kind>("kind"),
        json::field<&SettingInfo::defaultValue>("default"),
        json::field<&SettingInfo::min>("min"),
        json::field<&SettingInfo::max>("max"),
        json::field<&SettingInfo::step>("step"),
        json::field<&SettingInfo::decimals>("decimals"),
        json::field<&SettingInfo::unit>("unit"),
        json::field<&SettingInfo::zero>("zero"),
        json::field<&SettingInfo::format>("format"),
        json::field<&SettingInfo::choices>("choices"),
        json::field<&SettingInfo::shownIf>("shownIf"),
        json::field<&SettingInfo::detail>("detail"),
    };
    return json::decodeRecord(value, "struct SettingInfo", fields, out);
}

// All or nothing: the first member that isn't an i32 fails the whole text, so a caller never
// merges half a message. For example {"a":1,"b":"x"} gives an error, not a=1. An empty object
// gives an empty map and counts as success.
Result<SettingValues> readSettingValues(std::string_view text) {
    Result<json::Value> parsed = json::parse(text);
    if (!parsed) return parsed.error();
    if (parsed->kind != json::Value::Kind::Object) return json::invalidType(*parsed, "a map");
    SettingValues values;
    for (const auto& [key, member] : parsed->members) {
        std::int32_t number = 0;
        kc::Status status = json::decode(member, number);
        if (!status) return status.error();
        values[key] = number;
    }
    return values;
}

// Writes the fields under the names decode() reads, except `n`, which is left out, so a page
// doesn't get it.
json::Ordered toJson(const SettingInfo& info) {
    json::Ordered out;
    out["i"] = info.i;
    out["key"] = info.key;
    out["group"] = info.group;
    out["title"] = info.title;
    out["kind"] = info.kind;
    out["default"] = info.defaultValue;
    out["min"] = info.min;
    out["max"] = info.max;
    out["step"] = info.step;
    out["decimals"] = info.decimals;
    out["unit"] = info.unit;
    out["zero"] = info.zero;
    out["format"] = info.format;
    out["choices"] = info.choices;
    if (info.shownIf) {
        json::Ordered shownIf;
        shownIf["k"] = info.shownIf->k;
        shownIf["v"] = info.shownIf->v;
        out["shownIf"] = std::move(shownIf);
    } else {
        // Written as null rather than skipped, so the key is there for every setting.
        out["shownIf"] = nullptr;
    }
    out["detail"] = info.detail;
    return out;
}

json::Ordered toJson(const DeviceSettings& settings) {
    json::Ordered out;
    out["state"] = loadStateKey(settings.state);
    // Starting from an explicit array, and below from an explicit object, keeps the shape the same
    // when nothing is loaded: [] and {} instead of null.
    json::Ordered items = json::Ordered::array();
    for (const SettingInfo& item : settings.items) items.push_back(toJson(item));
    out["items"] = std::move(items);
    json::Ordered values = json::Ordered::object();
    for (const auto& [key, value] : settings.values) values[key] = value;  // the map is already in byte order
    out["values"] = std::move(values);
    return out;
}

std::string describeValues(const SettingValues& values) {
    std::string out;
    for (const auto& [key, value] : values) {
        // The separator goes in front of each entry but the first, so an empty map gives an empty
        // text.
        if (!out.empty()) out += ", ";
        out += key + "=" + std::to_string(value);
    }
    return out;
}

std::string setSettingMessage(const std::string& key, std::int32_t value) {
    // Sorted orders the keys itself, so the order of the assignments doesn't matter: key "a" with
    // value 5 becomes {"k":"a","v":5}.
    json::Sorted message;
    message["v"] = value;
    message["k"] = key;
    return json::compact(message);
}

std::string descriptorRequestMessage(std::uint32_t index) {
    json::Sorted message;
    message["i"] = index;
    return json::compact(message);
}

std::string commandMessage(const std::string& command) {
    json::Sorted message;
    message["cmd"] = command;
    return json::compact(message);
}

}  // namespace kc::ble
