/*
 * Checks the desktop entry that starts the program with the session, from the text of its Exec
 * line to what really runs. autostartEntry() builds the text, XdgAutostart writes, removes and
 * judges the file, and installedProgram() settles which path belongs in it. Small shell scripts
 * stand in for the program, and GLib launches one from the written entry to show that the quoting
 * survives a real reader. The remaining tests cover paths that can't be written, entries left by
 * others and folders that can't be made.
 */
#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/linux/shell/xdg_autostart.h"
#include "support/temp_dir.h"

namespace kc::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// Gives the value of the first Exec line as it stands in the file, with its escapes, or "" if
// there is none. The 5 is the length of "Exec=".
std::string execLine(const std::string& entry) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("Exec=")) return line.substr(5);
    return "";
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A program that writes the command line it was started with to `record`.
void makeProgram(const fs::path& program, const fs::path& record) {
    fs::create_directories(program.parent_path());
    // The script writes to a ".part" file and then renames it, so a test that waits for the record
    // never reads half of it. The record's path stands between single quotes in the script and so
    // must hold none itself; that is why it lies outside the oddly named folder.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record.string() + ".part'\nmv '" +
                                  record.string() + ".part' '" + record.string() + "'\n";
    fs::permissions(program, fs::perms::owner_all);
}

TEST(XdgAutostart, ExecQuotesThePathAndPassesTheArgument) {
    // Two layers of escaping add up. Exec quoting puts a backslash before a quote, a dollar sign,
    // a backtick or a backslash, and the string rules of the entry file then double each
    // backslash. So a quote in the path ends up behind two backslashes, and one backslash becomes
    // four.
    struct Case {
        std::string path;
        std::string exec;
    } cases[] = {
        {"/usr/bin/kestrov-companion", R"("/usr/bin/kestrov-companion" --autostart)"},
        {"/opt/My Apps/kestrov", R"("/opt/My Apps/kestrov" --autostart)"},
        {"/opt/a\"b$c`d/k", R"("/opt/a\\"b\\$c\\`d/k" --autostart)"},
        {"/opt/back\\slash/k", R"("/opt/back\\\\slash/k" --autostart)"},
        // The session looks for the program before it reads "%%" as "%".
        {"/opt/100%/k", R"(/bin/sh -c "exec \\"\\$0\\" --autostart" "/opt/100%%/k")"},
    };
    // In the "%" case the program looked up is /bin/sh. The path is only an argument, which the
    // shell sees as $0 and then runs with exec.
    for (const auto& c : cases) EXPECT_EQ(execLine(autostartEntry(c.path)), c.exec) << c.path;
}

// What the session runs, as GLib (which the sessions use) loads and starts
// the entry.
TEST(XdgAutostart, TheSessionRunsExactlyTheProgramWithTheArgument) {
    // The names cover what each reader might take for its own: quotes and dollar signs for Exec,
    // "%U" and "%f" for field codes, "#", ";" and "=" for the entry file, and letters outside
    // ASCII.
    for (const std::string& folder : std::initializer_list<std::string>{
             "bin", "My Apps", "a\"b$c`d'e", "back\\slash", "100%", "50%% off", "%U %f", "\xc3\xa9t\xc3\xa9 #;=[x]"}) {
        testing::TempDir dir;
        const fs::path program = dir / folder / "k";
        const fs::path record = dir / "started";
        makeProgram(program, record);
        auto entry = dir / "autostart" / "com.kestrov.Companion.desktop";
        XdgAutostart autostart(entry, program);
        ASSERT_TRUE(autostart.enable()) << folder;
        ASSERT_TRUE(*autostart.isEnabled()) << folder;
        // GLib gives null when it can't load the entry, which includes a program in Exec that it
        // can't find.
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
        ASSERT_NE(info, nullptr) << "GLib refuses the entry: " << folder;
        GError* error = nullptr;
        EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error))
            << folder << ": " << (error ? error->message : "");
        g_clear_error(&error);
        g_object_unref(info);
        // Bounds only a hang: the program writes its record and ends.
        for (int i = 0; i < 6000 && !fs::exists(record); ++i) g_usleep(5000);
        // One line for $0 and one for each argument. A path split at a space, an expanded field
        // code or a second argument would change the text.
        EXPECT_EQ(readAll(record), program.string() + "\n--autostart\n") << folder;
    }
}

// A line break in the path would end the Exec line, and what follows it
// would be a key of the entry: an Exec of the attacker's own.
TEST(XdgAutostart, RefusesAPathWithAControlCharacter) {
    // The explicit length keeps the NUL in the last path: "/tmp/x" is 6 characters, and NUL, "y",
    // "/" and "k" make 10. Without it the string would end at the 6th.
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
        EXPECT_FALSE(fs::exists(entry)) << path;
    }
    // An entry that is already there stays as it was.
    testing::TempDir dir;
    auto entry = dir / "autostart" / "com.kestrov.Companion.desktop";
    ASSERT_TRUE(XdgAutostart(entry, "/usr/bin/k").enable());
    const std::string before = readAll(entry);
    EXPECT_FALSE(XdgAutostart(entry, "/tmp/x\nExec=/tmp/evil").enable());
    // The refusal has to come before the file is opened for writing, or the old entry would be
    // emptied by then.
    EXPECT_EQ(readAll(entry), before);
}

TEST(XdgAutostart, EnableDisableAndAsk) {
    testing::TempDir dir;
    const fs::path program = dir / "bin" / "kestrov-companion";
    makeProgram(program, dir / "started");
    auto entry = dir / "config/autostart/com.kestrov.Companion.desktop";
    XdgAutostart autostart(entry, program);

    // The result and the value in it are two things: a missing entry is a successful answer of
    // "off", not an error.
    ASSERT_TRUE(autostart.isEnabled());
    EXPECT_FALSE(*autostart.isEnabled());
    ASSERT_TRUE(autostart.enable());  // creates the missing folders
    EXPECT_TRUE(*autostart.isEnabled());
    EXPECT_NE(readAll(entry).find("[Desktop Entry]\nType=Application\nName=Kestrov Companion\n"), std::string::npos);
    ASSERT_TRUE(autostart.enable());  // twice is fine
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(*autostart.isEnabled());
    EXPECT_TRUE(autostart.disable());  // already off
}

// On only for our own entry that the session would start: the user, the
// desktop's settings or an older install may have left one that it skips or
// that starts something else. Switching on writes ours in its place.
TEST(XdgAutostart, OnlyOurOwnEntryThatWouldStartIsOn) {
    testing::TempDir dir;
    const fs::path program = dir / "bin" / "kestrov-companion";
    makeProgram(program, dir / "started");
    const fs::path other = dir / "bin" / "other";
    // This program has to exist, so that the entry naming it is off because it is the wrong
    // program and not because it is missing.
    makeProgram(other, dir / "started");
    auto entry = dir / "autostart" / "com.kestrov.Companion.desktop";
    XdgAutostart autostart(entry, program);
    // Taken from autostartEntry() itself, so the entries below differ from ours only in what each
    // case adds or leaves out.
    const std::string ours = execLine(autostartEntry(program));
    const std::string head = "[Desktop Entry]\nType=Application\nName=Kestrov Companion\n";
    const std::string own = head + "Exec=" + ours + "\n";
    struct Case {
        const char* what;
        std::string text;
        bool on;
    };
    // Keys count only in the main group, so Hidden below "[Desktop Action x]" changes nothing. A
    // single reason to skip the entry is enough: Hidden=true wins over an enabled GNOME key. The
    // Exec line has to match as a whole, so a missing, additional or field code argument turns the
    // entry off.
    for (const Case& c : std::initializer_list<Case>{
             {"ours", own, true},
             {"ours, with keys of no concern", own + "Terminal=false\nComment=x\n[Desktop Action x]\nHidden=true\n",
              true},
             {"hidden", own + "Hidden=true\n", false},
             {"not hidden", own + "Hidden=false\n", true},
             {"switched off", own + "X-GNOME-Autostart-enabled=false\n", false},
             {"switched on", own + "X-GNOME-Autostart-enabled=true\n", true},
             {"switched on but hidden", own + "X-GNOME-Autostart-enabled=true\nHidden=true\n", false},
             {"for another desktop only", own + "OnlyShowIn=NoSuchDesktop;\n", false},
             {"TryExec names a program that is gone", own + "TryExec=" + (dir / "gone").string() + "\n", false},
             {"TryExec names the program", own + "TryExec=" + program.string() + "\n", true},
             {"Exec names a program that is gone",
              head + "Exec=\"" + (dir / "old" / "kestrov-companion").string() + "\" --autostart\n", false},
             {"Exec names another program", head + "Exec=\"" + other.string() + "\" --autostart\n", false},
             {"without --autostart", head + "Exec=\"" + program.string() + "\"\n", false},
             {"with another argument too", head + "Exec=\"" + program.string() + "\" --autostart --simulate\n", false},
             {"with a field code", head + "Exec=\"" + program.string() + "\" --autostart %U\n", false},
             {"no Exec", head, false},
             {"a link", "[Desktop Entry]\nType=Link\nName=Kestrov Companion\nURL=https://example.com\n", false},
             {"no type", "[Desktop Entry]\nName=Kestrov Companion\nExec=" + ours + "\n", false},
             {"not a desktop entry at all", "not a desktop entry at all", false},
         }) {
        fs::create_directories(entry.parent_path());
        std::ofstream(entry, std::ios::trunc) << c.text;
        Result<bool> enabled = autostart.isEnabled();
        // Text that isn't a desktop entry at all also gives an answer of "off" and no error.
        ASSERT_TRUE(enabled) << c.what;
        EXPECT_EQ(*enabled, c.on) << c.what;
        // Only the entries that are off go on to enable(), which has to replace whatever is there
        // and not merely add to it.
        if (c.on) continue;
        ASSERT_TRUE(autostart.enable()) << c.what;
        EXPECT_TRUE(*autostart.isEnabled()) << c.what << ": switching on rewrites it";
    }
}

// Upgraded while it runs, the program reads its own path with " (deleted)".
TEST(XdgAutostart, TheEntryNamesTheInstalledProgramAfterAnUpgrade) {
    testing::TempDir dir;
    std::ofstream(dir / "kestrov-companion") << "";
    // The suffix is dropped only because a file without it exists. For "gone" below there is none,
    // so the path comes back unchanged.
    EXPECT_EQ(installedProgram(dir / "kestrov-companion (deleted)"), dir / "kestrov-companion");
    EXPECT_EQ(installedProgram(dir / "kestrov-companion"), dir / "kestrov-companion");
    EXPECT_EQ(installedProgram(dir / "gone (deleted)"), dir / "gone (deleted)") << "removed, not replaced";
}

TEST(XdgAutostart, FailsClearlyWithoutAFolder) {
    // With no place for the entry, even asking is an error, unlike a known place without an entry,
    // which is simply off.
    XdgAutostart unknown(std::nullopt, "/usr/bin/kestrov-companion");
    EXPECT_FALSE(unknown.isEnabled());
    EXPECT_FALSE(unknown.enable());

    testing::TempDir dir;
    // A plain file where a parent folder is needed, so the folders can't be created.
    std::ofstream(dir / "file") << "x";
    XdgAutostart blocked(dir / "file" / "autostart" / "k.desktop", "/k");
    Status enabled = blocked.enable();
    ASSERT_FALSE(enabled);
    // Finding the text at position 0 means the message starts with it. The rest isn't compared.
    EXPECT_EQ(enabled.error().message.rfind("can't create ", 0), 0u);
}

}  // namespace
}  // namespace kc::platform::linux_desktop
