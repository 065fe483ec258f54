#include "platform/linux/shell/software_drawing.h"

#include <gio/gio.h>

#include <cstdlib>

namespace kc::platform::linux_desktop {

namespace {

struct Variable {
    const char* name;
    const char* value;
};

// GDK would open GLX at display start; WebKit's view would set up GPU buffer
// sharing with the web process, which software drawing never uses.
constexpr Variable kVariables[] = {
    {"GDK_GL", "disable"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
};

}  // namespace

std::vector<std::string> drawWithoutGl() {
    std::vector<std::string> set;
    // Called before any thread exists.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    for (const Variable& variable : kVariables) {
        if (std::getenv(variable.name)) continue;
        if (setenv(variable.name, variable.value, 0) == 0) set.emplace_back(variable.name);
    }
    // NOLINTEND(concurrency-mt-unsafe)
    return set;
}

GAppLaunchContext* launchContextWithout(const std::vector<std::string>& names) {
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const std::string& name : names) g_app_launch_context_unsetenv(context, name.c_str());
    return context;
}

}  // namespace kc::platform::linux_desktop
