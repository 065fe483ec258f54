#include "commands/dispatcher.h"

#include <exception>

#include "common/capped_text.h"
#include "log/log.h"

namespace kc::commands {

namespace {

// The reader's reasons end with a position in the arguments' text, which
// says nothing useful to the page.
std::string withoutPosition(std::string reason) {
    auto cut = reason.rfind(" at line ");
    if (cut != std::string::npos) reason.resize(cut);
    return reason;
}

CommandResult runGuarded(const CommandHandler& handler, const CommandArgs& args) {
    try {
        return handler(args);
    } catch (const std::exception& e) {
        log::error(log::target::app, "command " + args.command() + " failed: " + e.what());
        return std::string("Command ") + args.command() + " failed: " + e.what();
    } catch (...) {
        log::error(log::target::app, "command " + args.command() + " failed");
        return "Command " + args.command() + " failed";
    }
}

}  // namespace

const json::Value* CommandArgs::find(std::string_view key) const {
    // The result points into this object's own members. Null means the key is absent, which
    // differs from a key present with a JSON null.
    const json::Value* found = nullptr;
    for (const auto& [name, value] : object_.members) {
        if (name == key) found = &value;  // like a JS object, the last repeat wins
    }
    return found;
}

std::string CommandArgs::missing(std::string_view key) const {
    return "command " + command_ + " missing required key " + std::string(key);
}

std::string CommandArgs::invalid(std::string_view key, const std::string& reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + withoutPosition(reason);
}

void Dispatcher::add(std::string name, RunsOn runsOn, CommandHandler handler) {
    // Adding a name again replaces its earlier entry.
    commands_[std::move(name)] = Entry{runsOn, std::move(handler)};
}

void Dispatcher::deny(std::string name) { denied_.insert(std::move(name)); }

Result<CommandArgs, std::string> Dispatcher::prepare(const std::string& name, std::string_view argsJson) const {
    if (denied_.count(name)) return "Command " + name + " not allowed by ACL";
    if (!commands_.count(name)) return "Command " + cappedText(name, kEchoedValueBytes) + " not found";
    json::Value object;
    object.kind = json::Value::Kind::Object;
    if (!argsJson.empty()) {
        Result<json::Value> parsed = json::parse(argsJson);
        if (!parsed) return "invalid args for command `" + name + "`: " + withoutPosition(parsed.error().message);
        if (parsed->kind == json::Value::Kind::Object)
            object = std::move(*parsed);
        else if (!parsed->isNull())
            return "invalid args for command `" + name +
                   "`: " + withoutPosition(json::invalidType(*parsed, "a map").message);
    }
    return CommandArgs(name, std::move(object));
}

void Dispatcher::dispatch(const std::string& name, std::string_view argsJson, Reply reply) const {
    Result<CommandArgs, std::string> args = prepare(name, argsJson);
    if (!args) {
        reply(args.error());
        return;
    }
    // No end check is needed, since prepare has already found this name.
    const Entry& entry = commands_.find(name)->second;
    // The task owns its handler, arguments and reply, because the runner may call it after
    // dispatch has returned.
    auto task = [handler = entry.handler, args = std::move(*args), reply = std::move(reply)]() {
        reply(runGuarded(handler, args));
    };
    if (entry.runsOn == RunsOn::Main)
        runner_.runOnMain(std::move(task));
    else
        runner_.runOnWorker(std::move(task));
}

CommandResult Dispatcher::call(const std::string& name, std::string_view argsJson) const {
    Result<CommandArgs, std::string> args = prepare(name, argsJson);
    if (!args) return args.error();
    return runGuarded(commands_.find(name)->second.handler, *args);
}

}  // namespace kc::commands
