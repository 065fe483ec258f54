#pragma once
// Whether the desktop shows the tray icon. Without a tray the main window is
// the only way back into the app and out of it, and the pages say so.
#include <functional>
#include <mutex>
#include <string_view>

#include "commands/dispatcher.h"
#include "json/write.h"
#include "ports/events.h"

namespace kc::tray {

struct TrayPresence {
    // Until the desktop has answered, the tray is taken as there.
    bool visible = true;
    bool operator==(const TrayPresence&) const = default;
};

json::Ordered toJson(const TrayPresence& presence);

inline constexpr std::string_view kTrayStateEvent = "tray:state";

// Written by the desktop's tray watch, read by the pages; only a real change
// is logged and announced.
class TrayPresenceStatus {
public:
    explicit TrayPresenceStatus(ports::EventSink& events) : events_(events) {}

    void set(TrayPresence presence);
    TrayPresence get() const;

private:
    ports::EventSink& events_;
    mutable std::mutex mutex_;
    TrayPresence presence_;
};

// "tray_state", and "quit" for the window's own Quit control.
void addTrayCommands(commands::Dispatcher& dispatcher, const TrayPresenceStatus& status,
                     std::function<void(int status)> exit);

}  // namespace kc::tray
