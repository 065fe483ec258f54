#pragma once
// What start-up and the features need from the desktop shell.
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

namespace kc::ports {

// A decorated, centred web window. Sizes are logical pixels.
struct WebWindowOptions {
    std::string label;  // events addressed to this label reach it
    std::string page;   // a page of the bundle: "index.html"
    std::string title;
    int width = 800;
    int height = 600;
    bool visible = true;
};

// The toolkit's own window object (a GtkWindow* on Linux), for the platform
// code that moves it; the core only passes it along.
// The colours the main window asks of the desktop.
enum class WindowTheme : std::uint8_t { System, Light, Dark };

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
    virtual Status setMainWindowTheme(WindowTheme theme) = 0;
    virtual void exit(int status) = 0;
};

}  // namespace kc::ports
