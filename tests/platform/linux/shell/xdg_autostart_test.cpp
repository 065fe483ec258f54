/*
 * Checks the desktop entry that starts the program with the session, both as text and as a session
 * would read it. The path passes through three layers of escaping: shell-style quotes, the key
 * file's own backslashes, and the doubled percent sign. Some tests compare the written Exec line,
 * while others undo the layers with GLib and expect the original path back. The rest cover
 * switching the entry on and off, entries changed by others, and paths or folders that can't be
 * used.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/linux/shell/xdg_autostart.h"
#include "support/temp_dir.h"

namespace kc::platform::linux_desktop {
namespace {

// Returns the value just as it is written, with no escapes undone, and an empty string when there
// is no such line.
std::string execLine(const std::string& entry) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("Exec=")) return line.substr(5);
    return "";
}

TEST(XdgAutostart, ExecQuotesThePathAndPassesTheArgument) {
    // A quote, dollar or backtick gets a backslash inside the quotes, and the key file doubles
    // that backslash, so two appear in the file. A backslash in the path is itself escaped first,
    // giving two, and then doubled to four. A percent sign is written twice because a single one
    // starts a field code.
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

// What the session runs: the Exec value as the key file reads it, split as
// desktop entries are, with "%%" standing for "%".
std::vector<std::string> commandTheSessionRuns(const std::filesystem::path& entry) {
    GKeyFile* file = g_key_file_new();
    // Stays empty when the file can't be loaded or its command can't be split, so a comparison
    // with the expected command then fails.
    std::vector<std::string> argv;
    if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
        // Reading it as a string undoes the key file's layer: four backslashes in the file come
        // back as two, which the shell-style split below turns into one.
        gchar* exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
        std::string command = exec ? exec : "";
        g_free(exec);
        // Erasing one sign leaves the other at the same position, and the search goes on behind
        // it. So "%%%%" becomes "%%" and not a single "%".
        for (std::size_t at = command.find("%%"); at != std::string::npos; at = command.find("%%", at + 1))
            command.erase(at, 1);
        gchar** parts = nullptr;
        if (g_shell_parse_argv(command.c_str(), nullptr, &parts, nullptr)) {
            for (gchar** p = parts; *p; ++p) argv.emplace_back(*p);
            g_strfreev(parts);
        }
    }
    g_key_file_free(file);
    return argv;
}

// Matches the bare prefix without the equals sign, so any further key that begins with Exec would
// raise the count as well.
std::size_t execLineCount(const std::filesystem::path& entry) {
    std::ifstream in(entry);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.starts_with("Exec") ? 1 : 0;
    return count;
}

TEST(XdgAutostart, TheSessionRunsExactlyTheProgramWithTheArgument) {
    for (const std::string& path :
         std::initializer_list<std::string>{"/usr/bin/kestrov-companion", "/opt/My Apps/k", "/opt/a\"b$c`d'e/k",
                                            "/opt/back\\slash/k", "/opt/100%/k", "/opt/\xc3\xa9t\xc3\xa9 #;=[x]/k"}) {
        // A fresh folder for each path, so an entry from the previous round can't make this one
        // pass.
        testing::TempDir dir;
        auto entry = dir / "autostart" / "com.kestrov.Companion.desktop";
        ASSERT_TRUE(XdgAutostart(entry, path).enable()) << path;
        EXPECT_EQ(execLineCount(entry), 1u) << path;
        EXPECT_EQ(commandTheSessionRuns(entry), (std::vector<std::string>{path, "--autostart"})) << path;
    }
}

// A line break in the path would end the Exec line, and what follows it
// would be a key of the entry: an Exec of the attacker's own.
TEST(XdgAutostart, RefusesAPathWithAControlCharacter) {
    // The last path is built with an explicit length of 10, because a plain literal would end at
    // its null character and lose the part being tested.
    for (const std::string& path :
         std::initializer_list<std::string>{"/tmp/x\nExec=/tmp/evil\n/k", "/tmp/x\r/k", "/tmp/x\t/k", "/tmp/\x1b[2J/k",
                                            "/tmp/x\x7f/k", std::string("/tmp/x\0y/k", 10)}) {
        testing::TempDir dir;
        auto entry = dir / "autostart" / "com.kestrov.Companion.desktop";
        Status enabled = XdgAutostart(entry, path).enable();
        ASSERT_FALSE(enabled) << path;
        EXPECT_EQ(enabled.error().message,
                  "can't start with the session: the program's path holds a control character, which a start-up "
                  "entry can't carry");
        EXPECT_FALSE(std::filesystem::exists(entry)) << path;
    }
    // An entry that is already there stays as it was.
    testing::TempDir dir;
    auto entry = dir / "autostart" / "com.kestrov.Companion.desktop";
    ASSERT_TRUE(XdgAutostart(entry, "/usr/bin/k").enable());
    // The refusal has to come before the file is touched, or the working entry would be lost.
    EXPECT_FALSE(XdgAutostart(entry, "/tmp/x\nExec=/tmp/evil").enable());
    EXPECT_EQ(commandTheSessionRuns(entry), (std::vector<std::string>{"/usr/bin/k", "--autostart"}));
}

TEST(XdgAutostart, EnableDisableAndAsk) {
    testing::TempDir dir;
    auto entry = dir / "config/autostart/com.kestrov.Companion.desktop";
    XdgAutostart autostart(entry, "/usr/bin/kestrov-companion");

    // The outer check is that the question could be answered, the inner value is the answer. A
    // missing entry is a plain no, not an error.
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
    // Ends with a line break so that the keys added below start on a line of their own. Without
    // additions it counts as switched on.
    const std::string head = "[Desktop Entry]\nType=Application\nName=Kestrov Companion\nExec=k --autostart\n";
    struct Case {
        std::string text;
        bool on;
    };
    // Either key can switch the entry off, and Hidden=true wins over an enabled key set to true.
    // Hidden in another group has no effect on the entry, and text that is no key file counts as
    // off instead of giving an error.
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
        // Replaces the previous case's text. The temporary stream closes at the end of the
        // statement, so the text is on disk before it is read back.
        std::ofstream(entry, std::ios::trunc) << c.text;
        Result<bool> enabled = autostart.isEnabled();
        ASSERT_TRUE(enabled);
        EXPECT_EQ(*enabled, c.on) << c.text;
    }
    // Turning it on writes a fresh entry that starts the app.
    ASSERT_TRUE(autostart.enable());
    // The file held the last case's unreadable text until now, so this passes only if enable()
    // replaced it.
    EXPECT_TRUE(*autostart.isEnabled());
}

TEST(XdgAutostart, FailsClearlyWithoutAFolder) {
    // Without a known location, asking fails as well: the answer is an error and not a no.
    XdgAutostart unknown(std::nullopt, "/usr/bin/kestrov-companion");
    EXPECT_FALSE(unknown.isEnabled());
    EXPECT_FALSE(unknown.enable());

    testing::TempDir dir;
    // A regular file stands where a folder is needed, so the entry's parent folders can't be
    // created.
    std::ofstream(dir / "file") << "x";
    XdgAutostart blocked(dir / "file" / "autostart" / "k.desktop", "/k");
    Status enabled = blocked.enable();
    ASSERT_FALSE(enabled);
    // A match at position 0 means the message starts with these words; what follows is left open.
    EXPECT_EQ(enabled.error().message.rfind("can't create ", 0), 0u);
}

}  // namespace
}  // namespace kc::platform::linux_desktop
