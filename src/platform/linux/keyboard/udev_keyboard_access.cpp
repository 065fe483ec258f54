/*
 * Looks for the rule and the guide by file name alone, in list order; the rule's content isn't
 * read.
 */
#include "platform/linux/keyboard/udev_keyboard_access.h"

#include <system_error>

namespace kc::platform::linux_desktop {

namespace {

bool isFile(const std::filesystem::path& path) {
    std::error_code ec;
    // With an error code, a missing or unreadable path gives false instead of an exception.
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

ports::KeyboardAccess lookUpKeyboardAccess(const UdevAccessPlaces& places) {
    ports::KeyboardAccess access;
    access.stepNeeded = true;
    for (const std::filesystem::path& folder : places.ruleFolders) {
        if (isFile(folder / kKeyboardRuleName)) {
            access.ruleInstalled = true;
            access.rulePath = (folder / kKeyboardRuleName).string();
            break;
        }
    }
    // Without a rule the path says where to add one, by default
    // /etc/udev/rules.d/70-kestrov-companion.rules.
    if (!access.ruleInstalled && !places.ruleFolders.empty())
        access.rulePath = (places.ruleFolders.front() / kKeyboardRuleName).string();
    for (const std::filesystem::path& guide : places.guides) {
        if (isFile(guide)) {
            access.guidePath = guide.string();
            break;
        }
    }
    return access;
}

}  // namespace kc::platform::linux_desktop
