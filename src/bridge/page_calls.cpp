/*
 * Takes a page message through a row of checks that drop it, answer it with an error or dispatch
 * it. Before parseCall yields an id there is no call to answer, so those failures are only logged,
 * once per flag in warned. Later refusals and results share one reply.
 */
#include "bridge/page_calls.h"

#include <optional>
#include <utility>

#include "log/log.h"

namespace kc::bridge {

void handlePageMessage(const PageMessage& message, SenderWarnings& warned, const ports::CommandSink* dispatcher,
                       const Permission& mayCall, PageReplies replies) {
    if (!message.fromOwnPage) {
        if (!warned.foreignSender) {
            warned.foreignSender = true;
            log::warn(log::target::app,
                      "dropped a command from a page that isn't ours: " + std::string(message.sourceUri));
        }
        return;
    }
    // The size is checked before parsing, so an oversized message costs no JSON work.
    if (message.json.size() > kMaxMessageBytes) {
        if (!warned.oversized) {
            warned.oversized = true;
            log::warn(log::target::app, "dropped a page message of " + std::to_string(message.json.size()) +
                                            " bytes: the most is " + std::to_string(kMaxMessageBytes));
        }
        return;
    }
    std::optional<BridgeCall> call = parseCall(message.json);
    if (!call) {
        if (!warned.badMessage) {
            warned.badMessage = true;
            log::warn(log::target::app, "dropped a page message that isn't a command call");
        }
        return;
    }
    if (!dispatcher) return;
    // The reply owns its copy of the id and the moved replies, so it stays usable after this
    // function returns.
    auto reply = [replies = std::move(replies), id = call->id](ports::CommandResult result) {
        replies.send(result ? replies.settle(id, true, *result)
                            : replies.settle(id, false, json::Ordered(result.error())));
    };
    // Permission is checked before the refusal: a window that may not use a command gets the ACL
    // answer even when its args are bad too.
    if (!mayCall(message.label, call->command)) {
        reply(notAllowed(call->command));
        return;
    }
    if (call->refusal) {
        reply(*call->refusal);
        return;
    }
    dispatcher->dispatch(call->command, call->argsJson, std::move(reply));
}

}  // namespace kc::bridge
