#pragma once
// Whether this computer has the udev rule that lets the person at the screen
// use the keyboards, and where the guide to it is.
#include <filesystem>
#include <vector>

#include "ports/keyboard.h"

namespace kc::platform::linux_desktop {

inline constexpr const char* kKeyboardRuleName = "70-kestrov-companion.rules";

struct UdevAccessPlaces {
    // Where udev reads rules; the first is where an administrator adds one.
    std::vector<std::filesystem::path> ruleFolders = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                                      "/lib/udev/rules.d", "/usr/local/lib/udev/rules.d"};
    // Where an installed app keeps its guide, the first found is named.
    std::vector<std::filesystem::path> guides = {"/usr/share/doc/kestrov-companion/key-clicks-access.md",
                                                 "/usr/local/share/doc/kestrov-companion/key-clicks-access.md"};
};

ports::KeyboardAccess lookUpKeyboardAccess(const UdevAccessPlaces& places = {});

}  // namespace kc::platform::linux_desktop
