#pragma once
// Our pages are small and mostly wait: the script engine's JIT compilers,
// which a few dozen labels already wake, cost the web process more memory
// than everything the label page draws.
#include <string>
#include <vector>

namespace kc::platform::linux_desktop {

// Sets the script engine's variable for running without JIT, unless the
// user's environment has a value of its own. Before gtk_init and before any
// thread starts (WebKit's processes take it from ours). Returns the names it set.
std::vector<std::string> runScriptsWithoutJit();

}  // namespace kc::platform::linux_desktop
