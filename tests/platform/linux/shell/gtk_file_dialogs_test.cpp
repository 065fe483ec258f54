#include <gtest/gtest.h>

#include "platform/linux/shell/gtk_file_dialogs.h"

namespace kc::platform::linux_desktop {
namespace {

TEST(FileDialogs, PresetAnswersSkipTheDialog) {
    ports::InlineTaskRunner runner;
    GtkFileDialogs cancelled(runner, "cancel");
    ports::DialogAnswer none = cancelled.chooseFileToOpen({"Choose firmware", {{"Kestrov firmware", {"bin"}}}});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    GtkFileDialogs chosen(runner, "/tmp/report.txt");
    ports::DialogAnswer path = chosen.chooseFileToSave({"Save diagnostics", "kestrov-companion-diagnostics.txt", {}});
    ASSERT_TRUE(path);
    ASSERT_TRUE(path->has_value());
    EXPECT_EQ(**path, "/tmp/report.txt");
}

}  // namespace
}  // namespace kc::platform::linux_desktop
