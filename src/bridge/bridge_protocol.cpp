#include "bridge/bridge_protocol.h"

namespace kc::bridge {

std::optional<BridgeCall> parseCall(std::string_view messageJson) {
    json::Sorted message = json::Sorted::parse(messageJson, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return std::nullopt;
    auto id = message.find("id");
    auto command = message.find("command");
    if (id == message.end() || !id->is_number() || command == message.end() || !command->is_string())
        return std::nullopt;
    // Args that are not an object still make a call: the dispatcher answers
    // it with the invalid-args error, so the page's promise settles.
    std::string argsJson = "{}";
    if (auto args = message.find("args"); args != message.end() && !args->is_null()) argsJson = json::compact(*args);
    return BridgeCall{*id, command->get<std::string>(), std::move(argsJson)};
}

bool windowMayCall(std::string_view windowLabel, std::string_view command) {
    if (windowLabel == "main") return true;
    // The label window's page reads the view and reports its own failures.
    if (windowLabel == "overlay") return command == "feedback_view" || command == "log:log";
    return false;
}

std::string notAllowed(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

// The values are JSON text, which a script reads as literals, so nothing a
// page or a device sends can become code here.
std::string settleScript(const json::Sorted& id, bool ok, const json::Ordered& value) {
    return "window.__KESTROV__&&window.__KESTROV__.settle(" + json::compact(id) + "," + (ok ? "true" : "false") + "," +
           json::compact(value) + ");";
}

std::string eventScript(std::string_view event, const json::Ordered& payload) {
    return "window.__KESTROV__&&window.__KESTROV__.event(" + json::compact(json::Ordered(std::string(event))) + "," +
           json::compact(payload) + ");";
}

}  // namespace kc::bridge
