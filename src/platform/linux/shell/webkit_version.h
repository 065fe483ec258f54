#pragma once
#include <string>

namespace kc::platform::linux_desktop {

// The WebKitGTK that shows the pages, as "WebKitGTK 2.50.6"; the
// diagnostics report names it.
std::string webKitVersion();

}  // namespace kc::platform::linux_desktop
