/*
 * Checks that gathered report facts mirror the records a live App holds: a fresh app gives no
 * update and an unavailable settings state, and a second gathering shows the failed update and the
 * settings set in between.
 */
#include <gtest/gtest.h>

#include "app/report_facts.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace kc::app {
namespace {

TEST(ReportFacts, CopiesTheLiveRecords) {
    testing::TempDir dir;
    testing::RecordingEvents events;
    ports::InlineTaskRunner runner;
    App app(AppPaths{dir / "settings.json", dir / "logs"}, events, runner);

    diagnostics::ReportFacts idle = gatherReportFacts(app, "now", "2.50.1");
    EXPECT_FALSE(idle.update);
    EXPECT_EQ(idle.deviceSettingsState, "Unavailable");
    EXPECT_EQ(idle.webView, "2.50.1");

    // The failed record keeps the version and size given to beginInstall, so stage, version, size
    // and error can all be checked on one record.
    app.kestrov.updateState().beginInstall("1.5.0", 4096, std::nullopt);
    app.kestrov.updateState().failed("The Kestrov ran out of battery.");
    settings::Settings chosen{true, 90, false, 700, settings::Theme::Light};
    app.settingsState.set(chosen);

    diagnostics::ReportFacts facts = gatherReportFacts(app, "now", "2.50.1");
    ASSERT_TRUE(facts.update);
    EXPECT_EQ(facts.update->stage, "Failed");
    EXPECT_EQ(facts.update->version, "1.5.0");
    EXPECT_EQ(facts.update->size, 4096u);
    EXPECT_EQ(facts.update->error, std::optional<std::string>("The Kestrov ran out of battery."));
    EXPECT_EQ(facts.settings, chosen);
}

}  // namespace
}  // namespace kc::app
