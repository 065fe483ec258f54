#include "services/service_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include "app/product.h"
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

CommandResult nullOr(const Status& status) {
    if (!status) return status.error().message;
    return json::Ordered(nullptr);
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

CommandResult openUrl(platform::Opener& opener, const CommandArgs& args) {
    auto urlArg = args.get<Text>("url");
    if (!urlArg) return urlArg.error();
    const std::string* url = &urlArg->value;
    // Naming the program to open with would let a page start any program.
    if (const json::Value* with = args.find("with"); with && !with->isNull())
        return std::string("Opening an address with a chosen program isn't allowed.");
    if (!openerAllows(*url)) {
        log::warn(log::target::app, "the page asked to open a refused address: " + *url);
        return "Only web, mail and telephone addresses can be opened: " + *url;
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
    if (const json::Value* location = args.find("location"); location && location->kind == json::Value::Kind::String)
        text += " (at " + location->string + ")";
    if (*level == "error")
        log::error(log::target::page, text);
    else if (*level == "warn")
        log::warn(log::target::page, text);
    else if (*level == "info")
        log::info(log::target::page, text);
    else if (*level != "debug" && *level != "trace")
        return "invalid args `level` for command `log:log`: unknown level \"" + *level + "\"";
    return json::Ordered(nullptr);
}

CommandResult openLogFolder(platform::Opener& opener, const std::optional<std::filesystem::path>& folder) {
    if (!folder) return std::string("The log folder is unknown: neither XDG_STATE_HOME nor HOME is set.");
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return ec.message();
    return nullOr(opener.openFolder(*folder));
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A mail program takes headers and attachments from a mailto: link too; only
// a subject and a body may come along with the address.
bool mailFieldsAllowed(std::string_view url) {
    auto question = url.find('?');
    if (question == std::string_view::npos) return true;
    std::string_view query = url.substr(question + 1);
    while (true) {
        auto amp = query.find('&');
        std::string_view field = query.substr(0, amp);
        std::string key = lower(percentDecoded(field.substr(0, field.find('='))));
        if (key != "subject" && key != "body") return false;
        if (amp == std::string_view::npos) return true;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace

bool openerAllows(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    static constexpr std::array<std::string_view, 4> schemes{"http", "https", "mailto", "tel"};
    std::string scheme = lower(url.substr(0, colon));
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) return false;
    if ((scheme == "http" || scheme == "https") && url.substr(colon + 1, 2) != "//") return false;
    if (scheme == "mailto" && !mailFieldsAllowed(url)) return false;
    // A handler gets the address as one argument; control characters have no place in it.
    return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

void addServiceCommands(commands::Dispatcher& dispatcher, ServicePorts ports) {
    platform::Autostart* autostart = &ports.autostart;
    platform::Opener* opener = &ports.opener;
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
    dispatcher.add("app:version", RunsOn::Main,
                   [](const CommandArgs&) -> CommandResult { return json::Ordered(std::string(app::kVersion)); });
    dispatcher.add("log:log", RunsOn::Main, pageLog);
    dispatcher.add("open_log_folder", RunsOn::Main,
                   [opener, folder = ports.logFolder](const CommandArgs&) { return openLogFolder(*opener, folder); });
}

}  // namespace kc::services
