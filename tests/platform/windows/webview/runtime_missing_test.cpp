// The computer without the WebView2 Runtime, for real under wine: the loader
// beside the program but no runtime, and no loader at all. The app names
// what is missing, tells the user, and shows no empty window.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/windows/webview/main_window_page.h"
#include "platform/windows/webview/runtime_notice.h"
#include "platform/windows/webview/webview2_loader.h"
#include "platform/windows/webview/webview2_windows.h"
#include "ports/task_runner.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace kc::platform::windows_desktop {
namespace {

// Checks how the program behaves when the WebView2 loader or the runtime is absent, from loading
// the DLL up to a request for the main window. The fixture gives each test an empty program
// folder, into which withLoader() copies the real loader DLL. The tests go through the loader
// functions directly, then through MainWindowPage, and judge the outcome by error texts and
// captured log lines. Those that use the loader expect a computer with no runtime installed.
struct NoOpener final : ports::Opener {
    Status openUri(const std::string&) override { return success(); }
    Status openFolder(const std::filesystem::path&) override { return success(); }
};

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A program folder with the loader in it, or without.
class ProgramFolder : public ::testing::Test {
protected:
    // Call it at most once per test: copy_file throws when the target already exists.
    void withLoader() {
#ifdef KESTROV_WEBVIEW2_LOADER_FILE
        std::filesystem::copy_file(KESTROV_WEBVIEW2_LOADER_FILE, folder.path() / "WebView2Loader.dll");
#else
        GTEST_SKIP() << "built without the WebView2 SDK, so there is no loader to try";
#endif
    }

    testing::TempDir folder;
    testing::LogCapture log;
};

TEST_F(ProgramFolder, WithoutTheLoaderItNamesTheFileAndTheVersionIsUnknown) {
    Result<WebView2Loader> loader = loadWebView2Loader(folder.path());
    ASSERT_FALSE(loader);
    EXPECT_TRUE(contains(loader.error().message, "WebView2Loader.dll can't be loaded: ")) << loader.error().message;
    EXPECT_EQ(runtimeVersionOrUnknown(folder.path()), "unknown");
}

TEST_F(ProgramFolder, WithTheLoaderButNoRuntimeItSaysNoRuntimeWasFound) {
    withLoader();
    // GTEST_SKIP returns from withLoader() alone, so the test has to leave by itself.
    if (IsSkipped()) return;
    Result<WebView2Loader> loader = loadWebView2Loader(folder.path());
    ASSERT_TRUE(loader) << loader.error().message;
    Result<std::string> version = runtimeVersion(*loader);
    ASSERT_FALSE(version) << *version;
    EXPECT_TRUE(version.error().message.starts_with("no WebView2 Runtime was found: ")) << version.error().message;
    EXPECT_TRUE(contains(version.error().message, "(0x")) << version.error().message;
    // Windows won't delete the file of a loaded DLL, so it is unloaded while the folder still
    // exists.
    FreeLibrary(loader->module);
    EXPECT_EQ(runtimeVersionOrUnknown(folder.path()), "unknown");
}

TEST_F(ProgramFolder, AskedForTheWindowWithoutARuntimeItLogsTellsTheUserAndStaysHiddenEachTime) {
    if (!WebView2Windows::builtIn()) GTEST_SKIP() << "built without the WebView2 SDK: its windows have no pages";
    // The pass without the loader must come first, since both share one folder and the copied DLL
    // stays there.
    for (bool loaderThere : {false, true}) {
        if (loaderThere) withLoader();
        ports::InlineTaskRunner runner;
        NoOpener opener;
        PageViews pages(runner, opener);
        WebView2Windows views(pages, folder.path(), folder.path() / "data");
        RuntimeNotice notice(true);
        MainWindowPage page(views, notice);
        // The second pass starts with the first one's lines already in the log, so prepare() is
        // checked against a count taken just before it.
        const std::size_t before = log.lines().size();
        page.prepare(nullptr);
        EXPECT_EQ(log.lines().size(), before) << "a start in the tray says nothing yet";
        EXPECT_FALSE(page.beforeShow());
        EXPECT_FALSE(page.beforeShow());  // asked again, tried again
        EXPECT_FALSE(views.hasView("main"));
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "data")) << "no profile for a browser that isn't there";
    }
    std::vector<std::string> lines = log.lines();
    auto count = [&](std::string_view part) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return contains(l, part); });
    };
    // Two passes with two requests each make 4 errors, split evenly below: 2 for the absent
    // loader, 2 for the absent runtime.
    EXPECT_EQ(count("[ERROR][kestrov_companion_lib] can't show the main window: "), 4);
    EXPECT_EQ(count("can't show the main window: no WebView2 Runtime was found: "), 2);
    EXPECT_EQ(count("WebView2Loader.dll can't be loaded: "), 2);
    // The notice is repeated for every failed request, not given once per run.
    EXPECT_EQ(
        count("[INFO][kestrov_companion_lib] told the user: the window needs the Microsoft Edge WebView2 Runtime"), 4);
}

TEST(RuntimeNoticeText, SaysWhatToInstallAndWhere) {
    std::string text = runtimeNoticeText();
    EXPECT_TRUE(contains(text, "Microsoft Edge WebView2 Runtime")) << text;
    EXPECT_TRUE(contains(text, "https://developer.microsoft.com/microsoft-edge/webview2/")) << text;
    // Each request for the window looks again, so nothing asks for a restart; Windows' own words.
    for (const char* word : {"restart", "start it again", "quit", "tray"}) EXPECT_FALSE(contains(text, word)) << word;
    EXPECT_TRUE(contains(text, "notification area")) << text;
}

}  // namespace
}  // namespace kc::platform::windows_desktop
