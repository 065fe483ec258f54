#pragma once
// What start-up and the features need from the desktop shell.
#include <optional>
#include <string>

#include "common/result.h"
#include "settings/settings.h"

namespace kc::platform {

// A web window made at run time (the feedback labels). Sizes and positions
// are logical pixels.
struct WebWindowOptions {
    std::string label;  // events addressed to this label reach it
    std::string page;   // a page of the bundle: "overlay.html"
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> x;  // centred on the screen when x or y is absent
    std::optional<int> y;
    bool decorations = true;
    bool transparent = false;
    bool alwaysOnTop = false;
    bool resizable = true;
    bool focusable = true;
    bool inTaskbar = true;
    bool visible = true;
    bool clickThrough = false;  // pointer events go to what lies below
};

// The toolkit's own window object (a GtkWindow* on Linux), for the platform
// code that moves it; the core only passes it along.
struct NativeWindow {
    void* handle = nullptr;
};

class Shell {
public:
    virtual ~Shell() = default;
    // Builds the tray icon and menu; a failure stops start-up.
    virtual Status buildTray() = 0;
    virtual void setTrayKeyClicks(bool ticked) = 0;
    // Show, restore and focus the main window; failures are ignored.
    virtual void showMainWindow() = 0;
    // An error text when the theme cannot be set.
    virtual std::optional<std::string> setMainWindowTheme(settings::Theme theme) = 0;
    virtual void exit(int status) = 0;
    // Main thread only; other threads go through TaskRunner::runOnMain.
    virtual Result<NativeWindow, std::string> createWebWindow(const WebWindowOptions&) {
        return std::string("this shell has no web windows");
    }
};

}  // namespace kc::platform
