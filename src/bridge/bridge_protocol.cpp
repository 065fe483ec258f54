#include "bridge/bridge_protocol.h"

#include "common/capped_text.h"
#include "common/utf8.h"

namespace kc::bridge {

namespace {

std::optional<unsigned> escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (char c : text.substr(at + 2, 4)) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return std::nullopt;
        unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return unit;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The message with every unpaired surrogate escape, and every byte that isn't
// UTF-8, written as U+FFFD.
std::string withUnpairedSurrogatesReplaced(std::string_view json) {
    std::string text = toValidUtf8(json);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        std::optional<unsigned> unit = escapedUnit(text, i);
        if (!unit) {
            out.append(text, i, 2);  // any other escape, an escaped backslash included
            i += 2;
            continue;
        }
        std::optional<unsigned> next = isHighSurrogate(*unit) ? escapedUnit(text, i + 6) : std::nullopt;
        if (next && isLowSurrogate(*next)) {
            out.append(text, i, 12);
            i += 12;
        } else {
            out += isHighSurrogate(*unit) || isLowSurrogate(*unit) ? std::string("\\ufffd") : text.substr(i, 6);
            i += 6;
        }
    }
    return out;
}

// Reads the message without keeping what nests too deep: writing such args
// out again would take a stack frame for each level.
json::Sorted parseShallow(std::string_view messageJson, bool& tooDeep) {
    return json::Sorted::parse(
        messageJson,
        [&tooDeep](int depth, json::Sorted::parse_event_t event, json::Sorted&) {
            bool opens =
                event == json::Sorted::parse_event_t::object_start || event == json::Sorted::parse_event_t::array_start;
            if (opens && depth > kMaxArgsDepth) tooDeep = true;
            return !(opens && depth > kMaxArgsDepth);
        },
        false);
}

}  // namespace

std::optional<BridgeCall> parseCall(std::string_view messageJson) {
    bool tooDeep = false;
    json::Sorted message = parseShallow(messageJson, tooDeep);
    bool unpairedSurrogate = false;
    if (message.is_discarded()) {
        tooDeep = false;
        message = parseShallow(withUnpairedSurrogatesReplaced(messageJson), tooDeep);
        unpairedSurrogate = true;
    }
    if (message.is_discarded() || !message.is_object()) return std::nullopt;
    auto id = message.find("id");
    auto command = message.find("command");
    if (id == message.end() || !id->is_number() || command == message.end() || !command->is_string())
        return std::nullopt;
    // Args that are not an object still make a call: the dispatcher answers
    // it with the invalid-args error, so the page's promise settles.
    std::string argsJson = "{}";
    if (auto args = message.find("args"); !tooDeep && args != message.end() && !args->is_null())
        argsJson = json::compact(*args);
    BridgeCall call{*id, command->get<std::string>(), std::move(argsJson), std::nullopt};
    const std::string refused = "invalid args for command `" + cappedText(call.command, kEchoedValueBytes) + "`: ";
    if (tooDeep)
        call.refusal = refused + "nested deeper than " + std::to_string(kMaxArgsDepth) + " levels";
    else if (unpairedSurrogate)
        call.refusal = refused + "a text holds an unpaired UTF-16 surrogate";
    return call;
}

bool windowMayCall(std::string_view windowLabel, std::string_view command) {
    if (windowLabel == "main") return true;
    // The label window's page reads the view and reports its own failures.
    if (windowLabel == "overlay") return command == "feedback_view" || command == "log:log";
    return false;
}

std::string notAllowed(std::string_view command) {
    return "Command " + cappedText(command, kEchoedValueBytes) + " not allowed by ACL";
}

// The values are JSON text, which a script reads as literals, so nothing a
// page or a device sends can become code here.
std::string settleMessage(const json::Sorted& id, bool ok, const json::Ordered& value) {
    json::Ordered message = json::Ordered::object();
    message["id"] = id;
    message["ok"] = ok;
    message["value"] = value;
    return json::compact(message);
}

std::string eventMessage(std::string_view event, const json::Ordered& payload) {
    json::Ordered message = json::Ordered::object();
    message["event"] = std::string(event);
    message["payload"] = payload;
    return json::compact(message);
}

}  // namespace kc::bridge
