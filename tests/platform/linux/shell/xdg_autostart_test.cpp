#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/linux/shell/xdg_autostart.h"
#include "support/temp_dir.h"

namespace kc::platform::linux_desktop {
namespace {

std::string execLine(const std::string& entry) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("Exec=")) return line.substr(5);
    return "";
}

TEST(XdgAutostart, ExecQuotesThePathAndPassesTheArgument) {
    struct Case {
        std::string path;
        std::string exec;
    } cases[] = {
        {"/usr/bin/kestrov-companion", R"("/usr/bin/kestrov-companion" --autostart)"},
        {"/opt/My Apps/kestrov", R"("/opt/My Apps/kestrov" --autostart)"},
        {"/opt/a\"b$c`d/k", R"("/opt/a\\"b\\$c\\`d/k" --autostart)"},
        {"/opt/back\\slash/k", R"("/opt/back\\\\slash/k" --autostart)"},
        {"/opt/100%/k", R"("/opt/100%%/k" --autostart)"},
    };
    for (const auto& c : cases) EXPECT_EQ(execLine(autostartEntry(c.path)), c.exec) << c.path;
}

TEST(XdgAutostart, EnableDisableAndAsk) {
    testing::TempDir dir;
    auto entry = dir / "config/autostart/com.kestrov.Companion.desktop";
    XdgAutostart autostart(entry, "/usr/bin/kestrov-companion");

    ASSERT_TRUE(autostart.isEnabled());
    EXPECT_FALSE(*autostart.isEnabled());
    ASSERT_TRUE(autostart.enable());  // creates the missing folders
    EXPECT_TRUE(*autostart.isEnabled());
    std::ifstream in(entry);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Kestrov Companion\n"), std::string::npos);
    ASSERT_TRUE(autostart.enable());  // twice is fine
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(*autostart.isEnabled());
    EXPECT_TRUE(autostart.disable());  // already off
}

// The user, or the desktop's own settings, may have switched the entry off
// without removing it; the session then doesn't start the app.
TEST(XdgAutostart, AnEntryThatIsHiddenOrSwitchedOffIsOff) {
    testing::TempDir dir;
    auto entry = dir / "autostart" / "com.kestrov.Companion.desktop";
    XdgAutostart autostart(entry, "/usr/bin/kestrov-companion");
    const std::string head = "[Desktop Entry]\nType=Application\nName=Kestrov Companion\nExec=k --autostart\n";
    struct Case {
        std::string text;
        bool on;
    };
    for (const Case& c : std::initializer_list<Case>{
             {head, true},
             {head + "Hidden=true\n", false},
             {head + "Hidden=false\n", true},
             {head + "X-GNOME-Autostart-enabled=false\n", false},
             {head + "X-GNOME-Autostart-enabled=true\n", true},
             {head + "X-GNOME-Autostart-enabled=true\nHidden=true\n", false},
             {head + "[Desktop Action x]\nHidden=true\n", true},
             {"not a desktop entry at all", false},
         }) {
        std::filesystem::create_directories(entry.parent_path());
        std::ofstream(entry, std::ios::trunc) << c.text;
        Result<bool> enabled = autostart.isEnabled();
        ASSERT_TRUE(enabled);
        EXPECT_EQ(*enabled, c.on) << c.text;
    }
    // Turning it on writes a fresh entry that starts the app.
    ASSERT_TRUE(autostart.enable());
    EXPECT_TRUE(*autostart.isEnabled());
}

TEST(XdgAutostart, FailsClearlyWithoutAFolder) {
    XdgAutostart unknown(std::nullopt, "/usr/bin/kestrov-companion");
    EXPECT_FALSE(unknown.isEnabled());
    EXPECT_FALSE(unknown.enable());

    testing::TempDir dir;
    std::ofstream(dir / "file") << "x";
    XdgAutostart blocked(dir / "file" / "autostart" / "k.desktop", "/k");
    Status enabled = blocked.enable();
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().message.rfind("can't create ", 0), 0u);
}

}  // namespace
}  // namespace kc::platform::linux_desktop
