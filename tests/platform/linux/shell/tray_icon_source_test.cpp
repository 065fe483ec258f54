/*
 * Checks where the tray gets its icon from: an installed program names the theme's icon and writes
 * nothing, while one run from a build folder writes its own SVG copy into a runtime folder and
 * names that. The marker is a CMakeCache.txt beside the program. The other tests put something in
 * the way of the copy and look at what is left on disk and which name and folder come back. Each
 * test works in its own temporary folder.
 */
#include "platform/linux/shell/tray_icon_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/linux/shell/app_icon.h"
#include "support/temp_dir.h"

namespace kc::platform::linux_desktop {
namespace {

constexpr const char* kName = "com.kestrov.Companion";

// Creates the missing parent folders too, so a test can name a deep path in one step.
void touch(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "";
}

std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TrayIconSource, InstalledProgramNamesTheThemeIconAndWritesNothing) {
    testing::TempDir dir;
    // No cache file lies beside this program, which is what makes it count as installed.
    touch(dir / "usr/bin/kestrov-companion");
    auto runtime = dir / "run/com.kestrov.Companion";

    TrayIconSource source = chooseTrayIcon(dir / "usr/bin/kestrov-companion", kName, runtime);
    EXPECT_EQ(source.name, kName);
    EXPECT_EQ(source.themeFolder, "");
    EXPECT_FALSE(std::filesystem::exists(runtime));
}

TEST(TrayIconSource, BuildFolderWritesTheRuntimeCopy) {
    testing::TempDir dir;
    touch(dir / "build/CMakeCache.txt");
    auto runtime = dir / "run/com.kestrov.Companion";

    // The program file itself is never created: the cache file in its folder is enough for the
    // choice.
    TrayIconSource source = chooseTrayIcon(dir / "build/kestrov-companion", kName, runtime);
    EXPECT_EQ(source.name, "kestrov-companion");
    EXPECT_EQ(source.themeFolder, runtime.string());
    EXPECT_EQ(read(runtime / "kestrov-companion.svg"), kAppIconSvg);
}

// Opening a FIFO under the icon's name for writing blocked the start-up for good.
TEST(TrayIconSource, AFifoWhereTheCopyGoesIsReplaced) {
    testing::TempDir dir;
    touch(dir / "build/CMakeCache.txt");
    auto runtime = dir / "run/com.kestrov.Companion";
    std::filesystem::create_directories(runtime);
    ASSERT_EQ(mkfifo((runtime / "kestrov-companion.svg").c_str(), 0600), 0);

    TrayIconSource source = chooseTrayIcon(dir / "build/kestrov-companion", kName, runtime);
    EXPECT_EQ(source.themeFolder, runtime.string());
    // symlink_status() looks at the entry itself. Plain status() would follow a link and could
    // report a regular file that lies elsewhere.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(runtime / "kestrov-companion.svg")));
    EXPECT_EQ(read(runtime / "kestrov-companion.svg"), kAppIconSvg);
}

// What a link there names, a device say, is never replaced: the link is.
TEST(TrayIconSource, ALinkWhereTheCopyGoesIsReplacedAndWhatItNamesStays) {
    testing::TempDir dir;
    touch(dir / "build/CMakeCache.txt");
    auto runtime = dir / "run/com.kestrov.Companion";
    std::filesystem::create_directories(runtime);
    // A FIFO plays the device here, since it is a special file that can be made without root.
    ASSERT_EQ(mkfifo((dir / "device").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "device", runtime / "kestrov-companion.svg");

    chooseTrayIcon(dir / "build/kestrov-companion", kName, runtime);
    // Still a FIFO, so the icon was neither written into the link's target nor put in its place.
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(dir / "device")));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(runtime / "kestrov-companion.svg")));
    EXPECT_EQ(read(runtime / "kestrov-companion.svg"), kAppIconSvg);
}

TEST(TrayIconSource, OnlyACacheFileBesideTheProgramMarksTheBuildFolder) {
    testing::TempDir dir;
    touch(dir / "a/CMakeCache.txt");
    // A folder of that name, not a file: it must not count as the marker.
    std::filesystem::create_directories(dir / "b/CMakeCache.txt");
    touch(dir / "c/CMakeCache.txt");
    EXPECT_TRUE(runsFromBuildFolder(dir / "a/kestrov-companion"));
    EXPECT_FALSE(runsFromBuildFolder(dir / "b/kestrov-companion"));
    // The cache file is one level up, in c, and parent folders aren't searched.
    EXPECT_FALSE(runsFromBuildFolder(dir / "c/bin/kestrov-companion"));
    EXPECT_FALSE(runsFromBuildFolder(dir / "missing/kestrov-companion"));
}

TEST(TrayIconSource, AnUnwritableRuntimeFolderStillNamesTheCopy) {
    testing::TempDir dir;
    touch(dir / "build/CMakeCache.txt");
    touch(dir / "run");  // a file where the folder should be

    TrayIconSource source = chooseTrayIcon(dir / "build/kestrov-companion", kName, dir / "run/com.kestrov.Companion");
    // The icon can't be written below a plain file, yet name and folder come back as if it had
    // been: a failed copy doesn't fall back to the theme's name.
    EXPECT_EQ(source.name, "kestrov-companion");
    EXPECT_EQ(source.themeFolder, (dir / "run/com.kestrov.Companion").string());
}

}  // namespace
}  // namespace kc::platform::linux_desktop
