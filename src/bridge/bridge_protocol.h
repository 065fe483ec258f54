#pragma once
// The texts exchanged with the pages' bridge: the message a page posts, and
// the scripts that settle its calls and deliver events.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/write.h"

namespace kc::bridge {

inline constexpr std::string_view kMessageHandler = "kestrov";

// The page's bridge keeps to both before it posts a call (ui/src/bridge).
// No call of the pages comes near either; a larger message is dropped unread.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{256} * 1024;
inline constexpr int kMaxArgsDepth = 64;

struct BridgeCall {
    json::Sorted id;  // echoed back as the page sent it
    std::string command;
    std::string argsJson;
    // Set when the call can only be answered, not run: the answer's error text.
    std::optional<std::string> refusal;
};

// Nothing when the message is not a call: not an object, no numeric id, or
// no command name. Args of any kind are passed on for the dispatcher to judge.
// A string with an unpaired UTF-16 surrogate, which a page can send but JSON
// can't hold, and args nested deeper than kMaxArgsDepth still make a call, refused.
std::optional<BridgeCall> parseCall(std::string_view messageJson);

// Each window may call only what its page uses.
bool windowMayCall(std::string_view windowLabel, std::string_view command);
std::string notAllowed(std::string_view command);

// What the pages get: {"id":..,"ok":..,"value":..} settles a call, {"event":..,"payload":..} is an event.
std::string settleMessage(const json::Sorted& id, bool ok, const json::Ordered& value);
std::string eventMessage(std::string_view event, const json::Ordered& payload);

// For a web view that runs script rather than posting JSON: one function body
// for every message, which it gets as its argument. The page's engine keeps
// what it compiled of each script text it was given, so a script of its own
// for each message would grow the page's process with every label shown.
inline constexpr std::string_view kDeliveryArgument = "message";
inline constexpr std::string_view kDeliveryBody =
    "const receiver = window.__KESTROV__;"
    "if (!receiver) return;"
    "const m = JSON.parse(message);"
    "if ('event' in m) receiver.event(m.event, m.payload);"
    "else receiver.settle(m.id, m.ok, m.value);";

}  // namespace kc::bridge
