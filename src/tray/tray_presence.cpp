#include "tray/tray_presence.h"

#include "log/log.h"

namespace kc::tray {

json::Ordered toJson(const TrayPresence& presence) {
    json::Ordered out = json::Ordered::object();
    out["visible"] = presence.visible;
    return out;
}

void TrayPresenceStatus::set(TrayPresence presence) {
    {
        std::lock_guard lock(mutex_);
        if (presence_ == presence) return;
        presence_ = presence;
    }
    // Past the locked block, so a listener that calls get() in reply does not meet a mutex this
    // thread still holds.
    log::info(log::target::tray, presence.visible ? "the desktop shows the tray icon again"
                                                  : "the desktop shows no tray icons: the window stays reachable");
    events_.emitAll(kTrayStateEvent, toJson(presence));
}

TrayPresence TrayPresenceStatus::get() const {
    std::lock_guard lock(mutex_);
    return presence_;
}

void addTrayCommands(commands::Dispatcher& dispatcher, const TrayPresenceStatus& status,
                     std::function<void(int status)> exit) {
    dispatcher.add("tray_state", commands::RunsOn::Main,
                   [&status](const commands::CommandArgs&) -> commands::CommandResult { return toJson(status.get()); });
    dispatcher.add("quit", commands::RunsOn::Main,
                   [exit = std::move(exit)](const commands::CommandArgs&) -> commands::CommandResult {
                       // One step, so no other thread's line can follow the quit line.
                       log::closeWith(log::Level::Info, log::target::tray, "quit from the window");
                       if (exit) exit(0);
                       return json::Ordered();
                   });
}

}  // namespace kc::tray
