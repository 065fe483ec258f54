/*
 * Joins WebKitGTK's version numbers into one string, asking the library loaded at run time rather
 * than compile-time macros.
 */
#include "platform/linux/shell/webkit_version.h"

#include <webkit2/webkit2.h>

namespace kc::platform::linux_desktop {

std::string webKitVersion() {
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
}

}  // namespace kc::platform::linux_desktop
