#pragma once
// Where a web view hands the pages' commands: the name, the arguments as the
// page sent them, and a reply that may come later and from another thread.
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/write.h"

namespace kc::ports {

// A command's outcome: any JSON value, or one error string for the page.
using CommandResult = Result<json::Ordered, std::string>;
using Reply = std::function<void(CommandResult)>;

class CommandSink {
public:
    virtual ~CommandSink() = default;
    // Never throws: every outcome becomes the reply.
    virtual void dispatch(const std::string& name, std::string_view argsJson, Reply reply) const = 0;
};

}  // namespace kc::ports
