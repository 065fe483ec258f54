/*
 * Checks the desktop entry that starts the program at login: how the program's path is written
 * into it, and how the file is created, found and removed. Enabling writes the file, and whether
 * it is on is asked again after each step. Repeating a step must succeed, while a missing or
 * unusable folder must be reported.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/linux/shell/xdg_autostart.h"
#include "support/temp_dir.h"

namespace kc::platform::linux_desktop {
namespace {

// Gives the text after "Exec=" on the first such line, or an empty string when there is none.
std::string execLine(const std::string& entry) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("Exec=")) return line.substr(5);
    return "";
}

TEST(XdgAutostart, ExecQuotesThePathAndPassesTheArgument) {
    // Two rules apply in turn. Inside the quotes a backslash goes before a quote, dollar, backtick
    // or backslash, and then each backslash is doubled for the file. So a quote gets two
    // backslashes in front and a single backslash becomes four. A percent sign is doubled because
    // it would otherwise start a field code.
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
    // Searched as one piece, so the header and both keys must follow each other in this order.
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Kestrov Companion\n"), std::string::npos);
    ASSERT_TRUE(autostart.enable());  // twice is fine
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(*autostart.isEnabled());
    EXPECT_TRUE(autostart.disable());  // already off
}

TEST(XdgAutostart, FailsClearlyWithoutAFolder) {
    XdgAutostart unknown(std::nullopt, "/usr/bin/kestrov-companion");
    EXPECT_FALSE(unknown.isEnabled());
    EXPECT_FALSE(unknown.enable());

    testing::TempDir dir;
    // A plain file where a folder is needed, so the folder below it can't be created.
    std::ofstream(dir / "file") << "x";
    XdgAutostart blocked(dir / "file" / "autostart" / "k.desktop", "/k");
    Status enabled = blocked.enable();
    ASSERT_FALSE(enabled);
    // Zero means that the message starts with these words.
    EXPECT_EQ(enabled.error().message.rfind("can't create ", 0), 0u);
}

}  // namespace
}  // namespace kc::platform::linux_desktop
