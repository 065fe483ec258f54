#pragma once
// Our pages are flat and drawn in software: GDK's GL and WebKit's GPU buffer
// sharing only cost memory. (WebKit still opens EGL, and with it the GL
// driver, in both processes: it gives no way without.)
#include <string>
#include <vector>

typedef struct _GAppLaunchContext GAppLaunchContext;

namespace kc::platform::linux_desktop {

// Sets GDK's and WebKit's variables for drawing without GL, each only if the
// user's environment has no value of its own. Before gtk_init and before any
// thread starts. Returns the names it set.
std::vector<std::string> drawWithoutGl();

// A launch context for programs we open: without the variables we set for ourselves.
GAppLaunchContext* launchContextWithout(const std::vector<std::string>& names);

}  // namespace kc::platform::linux_desktop
