#pragma once
// What every desktop hands the app, and the wiring that is the same on each:
// the commands, the Key clicks sink, the state listeners and the labels.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/app.h"
#include "keyclicks/key_clicks.h"
#include "ports/autostart.h"
#include "ports/file_dialogs.h"
#include "ports/keyboard.h"
#include "ports/notifications.h"
#include "ports/opener.h"
#include "ports/overlay_window.h"
#include "ports/remote_control.h"
#include "ports/thread_starter.h"

namespace kc::app {

struct DesktopParts {
    ports::FileDialogs& dialogs;
    ports::Autostart& autostart;
    ports::Opener& opener;
    // The label window and the thread starter outlive the app.
    ports::OverlayWindow& overlay;
    ports::ThreadStarter& threads;
    keyclicks::KeyClicks& keyClicks;
    ports::Notifications& notifications;
    // Where the command line of a later launch reaches this copy.
    ports::RemoteControl& remote;
    // The web view's version as the diagnostics report names it.
    std::function<std::string()> webViewVersion;
    // What this computer asks before Key clicks may read the keyboards.
    std::function<ports::KeyboardAccess()> keyboardAccess;
    // Where the diagnostics are proposed to go; else the dialog's own choice.
    std::optional<std::filesystem::path> documentsFolder;
};

void connectDesktop(App& app, const DesktopParts& parts);

}  // namespace kc::app
