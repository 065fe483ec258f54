/*
 * Registers the page's commands for autostart, opening addresses, version, logging and the log
 * folder. A handler checks its arguments, calls a port where it needs one, and answers with JSON
 * on success or a plain text on failure. The handlers keep pointers to the ports, so the ports
 * must live as long as the handlers can be called.
 */
#include "services/service_commands.h"

#include "common/capped_text.h"
#include "common/files.h"
#include "common/outside_address.h"
#include "common/product.h"
#include "log/log.h"

namespace kc::services {

using commands::CommandArgs;
using commands::CommandResult;
using commands::RunsOn;

namespace {

// A string argument; Result<std::string, std::string> cannot exist.
struct Text {
    std::string value;
};

Status decode(const json::Value& value, Text& out) { return json::decode(value, out.value); }

// A port's failure becomes the command's error text; success has nothing to report and becomes
// JSON null.
CommandResult nullOr(const Status& status) {
    if (!status) return status.error().message;
    return json::Ordered(nullptr);
}

// The checks run in order and the first failure answers, so the opener is reached only with an
// allowed address. A missing or null `with` passes; a value of another kind, even an empty string,
// is refused.
CommandResult openUrl(ports::Opener& opener, const CommandArgs& args) {
    auto urlArg = args.get<Text>("url");
    if (!urlArg) return urlArg.error();
    const std::string* url = &urlArg->value;
    // Naming the program to open with would let a page start any program.
    if (const json::Value* with = args.find("with"); with && !with->isNull())
        return std::string("Opening an address with a chosen program isn't allowed.");
    if (!openerAllows(*url)) {
        // The page chooses this text and its length, so one capped form serves both the log and
        // the answer.
        const std::string shown = cappedText(*url, kEchoedValueBytes);
        log::warn(log::target::app, "the page asked to open a refused address: " + shown);
        return "Only web, mail and telephone addresses can be opened: " + shown;
    }
    return nullOr(opener.openUri(*url));
}

CommandResult pageLog(const CommandArgs& args) {
    auto levelArg = args.get<Text>("level");
    if (!levelArg) return levelArg.error();
    auto message = args.get<Text>("message");
    if (!message) return message.error();
    const std::string* level = &levelArg->value;
    std::string text = message->value;
    // The location is optional: when it is missing or not a string, the message is logged without
    // it. "failed" with "a.js:3" becomes "failed (at a.js:3)".
    if (const json::Value* location = args.find("location"); location && location->kind == json::Value::Kind::String)
        text += " (at " + location->string + ")";
    // Levels match exactly, so "Error" is refused as unknown. "debug" and "trace" are accepted but
    // write nothing, and the page still gets null.
    if (*level == "error")
        log::error(log::target::page, text);
    else if (*level == "warn")
        log::warn(log::target::page, text);
    else if (*level == "info")
        log::info(log::target::page, text);
    else if (*level != "debug" && *level != "trace")
        return "invalid args `level` for command `log:log`: unknown level \"" + cappedText(*level, kEchoedValueBytes) +
               "\"";
    return json::Ordered(nullptr);
}

CommandResult openLogFolder(ports::Opener& opener, const std::optional<std::filesystem::path>& folder) {
    // The program starts only with a log folder; the words fit any system.
    if (!folder) return std::string("The log folder is unknown: the system names no folder for it.");
    // Made as the log makes it: the log holds what the user said to the device.
    if (Status made = createPrivateFolders(*folder); !made) return made.error().message;
    return nullOr(opener.openFolder(*folder));
}

}  // namespace

void addServiceCommands(commands::Dispatcher& dispatcher, ServicePorts ports) {
    // The handlers outlive the by-value `ports`, so they capture the addresses of the objects it
    // refers to, not of `ports` itself.
    ports::Autostart* autostart = &ports.autostart;
    ports::Opener* opener = &ports.opener;
    dispatcher.add("autostart:is_enabled", RunsOn::Main, [autostart](const CommandArgs&) -> CommandResult {
        Result<bool> enabled = autostart->isEnabled();
        if (!enabled) return enabled.error().message;
        return json::Ordered(*enabled);
    });
    dispatcher.add("autostart:enable", RunsOn::Main,
                   [autostart](const CommandArgs&) { return nullOr(autostart->enable()); });
    dispatcher.add("autostart:disable", RunsOn::Main,
                   [autostart](const CommandArgs&) { return nullOr(autostart->disable()); });
    dispatcher.add("opener:open_url", RunsOn::Main,
                   [opener](const CommandArgs& args) { return openUrl(*opener, args); });
    // Wrapped in json::Ordered, as a bare string would be answered as an error.
    dispatcher.add("app:version", RunsOn::Main,
                   [](const CommandArgs&) -> CommandResult { return json::Ordered(std::string(kVersion)); });
    dispatcher.add("log:log", RunsOn::Main, pageLog);
    dispatcher.add("open_log_folder", RunsOn::Main,
                   [opener, folder = ports.logFolder](const CommandArgs&) { return openLogFolder(*opener, folder); });
}

}  // namespace kc::services
