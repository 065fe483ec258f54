// Any text a page posts to the bridge: a call or nothing, and what goes back
// to the page is always one JSON message that settles that call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/bridge_protocol.h"
#include "json/parse.h"
#include "json/write.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kc;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto call = bridge::parseCall(text);
    if (!call) return 0;
    if (!kc::json::parse(call->argsJson)) std::abort();
    std::string reply = bridge::settleMessage(call->id, true, kc::json::Ordered(call->command));
    auto parsed = kc::json::Sorted::parse(reply, nullptr, false);
    if (parsed.is_discarded() || parsed["id"] != call->id || parsed["ok"] != true) std::abort();
    return 0;
}
