/*
 * Checks how the keyboard access page's facts are looked up: whether the udev rule is installed,
 * which path to show for it, and where the guide is. Empty files in temporary folders play the
 * rule and the guide, because only their presence matters.
 */
#include "platform/linux/keyboard/udev_keyboard_access.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/temp_dir.h"

namespace kc::platform::linux_desktop {
namespace {

// The page says what is true on this computer: where the rule is, or where
// an administrator puts it, and the guide only when it is there.
TEST(UdevKeyboardAccess, FindsTheRuleWhereverUdevReadsIt) {
    testing::TempDir dir;
    // The rule folders come first, then the guide's possible places. With no rule found, the path
    // shown is in the first folder, "etc".
    UdevAccessPlaces places{{dir / "etc", dir / "usr-lib"}, {dir / "doc" / "guide.md"}};
    auto put = [&](const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "";
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        ports::KeyboardAccess expected;
    } cases[] = {
        {"nothing yet", [] {}, {true, false, (dir / "etc" / kKeyboardRuleName).string(), ""}},
        {"a folder of that name is no rule",
         [&] { std::filesystem::create_directories(dir / "usr-lib" / kKeyboardRuleName); },
         {true, false, (dir / "etc" / kKeyboardRuleName).string(), ""}},
        {"the guide alone",
         [&] { put(dir / "doc" / "guide.md"); },
         {true, false, (dir / "etc" / kKeyboardRuleName).string(), (dir / "doc" / "guide.md").string()}},
        {"added by an administrator",
         [&] { put(dir / "etc" / kKeyboardRuleName); },
         {true, true, (dir / "etc" / kKeyboardRuleName).string(), (dir / "doc" / "guide.md").string()}},
    };
    // The cases build on each other: the guide put there by the third is still found in the
    // fourth.
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(lookUpKeyboardAccess(places), c.expected) << c.what;
    }

    // A fresh folder, since the first one already has a rule in "etc".
    testing::TempDir packaged;
    put(packaged / "usr-lib" / kKeyboardRuleName);
    ports::KeyboardAccess access = lookUpKeyboardAccess({{packaged / "etc", packaged / "usr-lib"}, {}});
    EXPECT_TRUE(access.ruleInstalled);
    EXPECT_EQ(access.rulePath, (packaged / "usr-lib" / kKeyboardRuleName).string());
}

}  // namespace
}  // namespace kc::platform::linux_desktop
