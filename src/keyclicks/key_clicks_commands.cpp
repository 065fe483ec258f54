/*
 * Registers two queries that answer in JSON. The hook state is read from the stored status on the
 * main thread, while keyboard access is looked up by a callable on a worker.
 */
#include "keyclicks/key_clicks_commands.h"

#include <utility>

namespace kc::keyclicks {

void addKeyClicksCommands(commands::Dispatcher& dispatcher, const HookStatus& status) {
    // The handler holds a reference, so the status must live as long as the command can be called.
    dispatcher.add("key_clicks_state", commands::RunsOn::Main,
                   [&status](const commands::CommandArgs&) -> commands::CommandResult { return toJson(status.get()); });
}

json::Ordered toJson(const ports::KeyboardAccess& access) {
    json::Ordered out = json::Ordered::object();
    out["stepNeeded"] = access.stepNeeded;
    out["ruleInstalled"] = access.ruleInstalled;
    out["rulePath"] = access.rulePath;
    out["guidePath"] = access.guidePath;
    return out;
}

void addKeyboardAccessCommand(commands::Dispatcher& dispatcher, std::function<ports::KeyboardAccess()> lookUp) {
    // It reads the file system: off the main thread.
    dispatcher.add("key_clicks_access", commands::RunsOn::Worker,
                   [lookUp = std::move(lookUp)](const commands::CommandArgs&) -> commands::CommandResult {
                       // Without a lookUp the answer is a default KeyboardAccess; calling an empty
                       // std::function would throw.
                       return toJson(lookUp ? lookUp() : ports::KeyboardAccess{});
                   });
}

}  // namespace kc::keyclicks
