/*
 * Checks how the user's documents folder is found: from the XDG_DOCUMENTS_DIR line of
 * user-dirs.dirs in the config folder, else the home folder, and no folder at all without HOME.
 * The fixture builds a home in a temporary folder, points HOME at it and restores the real
 * variables afterwards. Each case writes its own user-dirs.dirs and compares the folder that comes
 * back.
 */
#include "platform/linux/xdg_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace kc::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// NOLINTBEGIN(concurrency-mt-unsafe): the variables are put back as they were.
class DocumentsFolder : public ::testing::Test {
protected:
    kc::testing::TempDir dir;
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // declaration.
    fs::path home = dir / "home";

    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        fs::create_directories(home / ".config");
        fs::create_directories(home / "Dokumente");
        fs::create_directories(dir / "shared docs");
        setenv("HOME", home.c_str(), 1);
        // Without this variable the config folder is .config below HOME, which is where the table
        // of cases writes its file.
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void userDirs(const fs::path& config, const std::string& text) {
        fs::create_directories(config);
        std::ofstream(config / "user-dirs.dirs") << text;
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The save dialog proposes this folder; one that isn't there would fail it.
TEST_F(DocumentsFolder, IsTheUsersXdgDocumentsFolderElseHome) {
    // Dokumente exists in the home folder, so the commented and the relative line fall back
    // because of how they are written, not because the folder is missing. "$HOME/" has to come
    // back as the plain home: with the slash kept, the two paths wouldn't compare equal.
    const struct {
        const char* name;
        std::string dirs;  // empty: no file
        fs::path expected;
    } cases[] = {
        {"as xdg-user-dirs writes it",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         home / "Dokumente"},
        {"an absolute folder", "XDG_DOCUMENTS_DIR=\"" + (dir / "shared docs").string() + "\"\n", dir / "shared docs"},
        {"no file", "", home},
        {"a folder that isn't there", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", home},
        {"turned off", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home},
        {"commented out", "# XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home},
        {"not under $HOME", "XDG_DOCUMENTS_DIR=\"$HOMEDokumente\"\n", home},
        {"relative", "XDG_DOCUMENTS_DIR=\"Dokumente\"\n", home},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the file of the case before, or "no file" would still read the old one.
        fs::remove(home / ".config" / "user-dirs.dirs");
        if (!c.dirs.empty()) userDirs(home / ".config", c.dirs);
        EXPECT_EQ(documentsFolder(), c.expected);
    }
}

TEST_F(DocumentsFolder, FollowsXdgConfigHomeAndNeedsAHome) {
    userDirs(dir / "config", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // The file was found through XDG_CONFIG_HOME, but "$HOME" inside it still means the home
    // folder and not the config folder.
    EXPECT_EQ(documentsFolder(), home / "Dokumente");
    unsetenv("HOME");
    // The file can still be found, yet without HOME there is neither a value for "$HOME" nor a
    // folder to fall back on, so the answer is none rather than an empty path.
    EXPECT_EQ(documentsFolder(), std::nullopt);
}
// NOLINTEND(concurrency-mt-unsafe)

}  // namespace
}  // namespace kc::platform::linux_desktop
