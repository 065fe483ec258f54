/*
 * Tests the parts of the GTK file dialogs that need no window: the pattern that filters by
 * extension, run through a real GtkFileFilter, and the preset answers that stand in for a user's
 * choice.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/linux/shell/gtk_file_dialogs.h"

namespace kc::platform::linux_desktop {
namespace {

bool shown(const std::string& extension, const char* name) {
    GtkFileFilter* filter = gtk_file_filter_new();
    // A new filter has a floating reference; sinking it makes it ours, to be released by the unref
    // below.
    g_object_ref_sink(filter);
    gtk_file_filter_add_pattern(filter, extensionPattern(extension).c_str());
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    const bool passes = gtk_file_filter_filter(filter, &info) != FALSE;
    g_object_unref(filter);
    return passes;
}

TEST(GtkFileDialogsTest, TheFilterTakesTheExtensionInAnyCase) {
    // "bin" alone fails because the pattern wants a dot, and "kestrov-0.11.bin.txt" because it
    // must match to the end of the name.
    const struct {
        const char* name;
        bool passes;
    } cases[] = {
        {"kestrov-0.11.bin", true},      {"KESTROV-0.11.BIN", true}, {"kestrov-0.11.Bin", true},
        {"kestrov-0.11.bin.txt", false}, {"kestrov-0.11.bn", false}, {"bin", false},
    };
    for (const auto& c : cases) EXPECT_EQ(shown("bin", c.name), c.passes) << c.name;
    EXPECT_EQ(extensionPattern("bin"), "*.[bB][iI][nN]");
    // A digit has no case, so it stays bare.
    EXPECT_EQ(extensionPattern("7z"), "*.7[zZ]");
}

TEST(FileDialogs, PresetAnswersSkipTheDialog) {
    ports::InlineTaskRunner runner;
    GtkFileDialogs cancelled(runner, "cancel");
    ports::DialogAnswer none = cancelled.chooseFileToOpen({"Choose firmware", {{"Kestrov firmware", {"bin"}}}});
    ASSERT_TRUE(none);
    // The answer has two layers: the outer says the dialog was answered, the empty inner one that
    // no file was chosen.
    EXPECT_FALSE(none->has_value());

    GtkFileDialogs chosen(runner, "/tmp/report.txt");
    ports::DialogAnswer path =
        chosen.chooseFileToSave({"Save diagnostics", "kestrov-companion-diagnostics.txt", {}, {}});
    ASSERT_TRUE(path);
    ASSERT_TRUE(path->has_value());
    EXPECT_EQ(**path, "/tmp/report.txt");
}

}  // namespace
}  // namespace kc::platform::linux_desktop
