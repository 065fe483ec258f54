#pragma once
// Our pages are flat and drawn in software; these keep the GL drivers (Mesa
// and its LLVM, tens of megabytes) out of the program. The web process still
// loads them: this WebKit gives it no way without.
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
