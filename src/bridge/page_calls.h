#pragma once
// What every web view does with a message from one of its windows: drop it
// unless our own page sent a call, answer a command the window may not use,
// and hand the rest to the dispatcher with a reply in the web view's form.
#include <functional>
#include <string>
#include <string_view>

#include "bridge/bridge_protocol.h"
#include "ports/command_sink.h"

namespace kc::bridge {

// Each warning once per window: a flooding page must not flood the log.
struct SenderWarnings {
    bool foreignSender = false;
    bool badMessage = false;
    bool oversized = false;
};

struct PageMessage {
    std::string label;  // the window it came from
    std::string_view sourceUri;
    bool fromOwnPage = false;
    std::string_view json;
};

using Permission = std::function<bool(std::string_view windowLabel, std::string_view command)>;

struct PageReplies {
    // settleMessage: how this web view's pages are answered.
    std::string (*settle)(const json::Sorted& id, bool ok, const json::Ordered& value) = nullptr;
    // To the window the call came from; any thread.
    std::function<void(std::string)> send;
};

void handlePageMessage(const PageMessage& message, SenderWarnings& warned, const ports::CommandSink* dispatcher,
                       const Permission& mayCall, PageReplies replies);

}  // namespace kc::bridge
