/*
 * Runs the app's startup against a shell that records its calls, with settings and logs in a
 * temporary directory. Setup builds the tray, loads the settings, hands them to the tray, the
 * window and the key clicks, and shows the window unless the app was autostarted. The device link
 * is an injected step that has to find the settings already loaded. The tests write settings.json
 * and fill in the steps before calling setup, then judge the run by the recorded calls and the
 * captured log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/app.h"
#include "app/report_facts.h"
#include "app/setup.h"
#include "firmware/firmware_files.h"
#include "support/log_capture.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace kc::app {
namespace {

using ::testing::ElementsAre;

// System breaks out of the switch instead of using a default label, so a compiler can still warn
// when a new theme has no case.
std::string_view themeKey(ports::WindowTheme theme) {
    switch (theme) {
        case ports::WindowTheme::Light: return "light";
        case ports::WindowTheme::Dark: return "dark";
        case ports::WindowTheme::System: break;
    }
    return "system";
}

// Records the calls as strings in one list, so a test can compare order and arguments together.
// Calls to exit leave no trace in it.
class FakeShell final : public ports::Shell {
public:
    std::vector<std::string> calls;
    bool trayFails = false;
    Status buildTray() override {
        calls.emplace_back("buildTray");
        // The call is recorded before the failure is returned, so a failed tray still shows up in
        // calls.
        if (trayFails) return Error{"no tray"};
        return success();
    }
    // to_string turns the bool into a number: a ticked entry is recorded as "tick 1", an unticked
    // one as "tick 0".
    void setTrayKeyClicks(bool ticked) override { calls.push_back("tick " + std::to_string(ticked)); }
    void showMainWindow() override { calls.emplace_back("show"); }
    Status setMainWindowTheme(ports::WindowTheme t) override {
        calls.push_back("theme " + std::string(themeKey(t)));
        return success();
    }
    void exit(int) override {}
};

// The directory, events and runner are declared before app because its initializer uses them;
// members are destroyed in reverse, so they also outlive it.
class SetupTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::RecordingEvents events;
    ports::InlineTaskRunner runner;
    App app{AppPaths{dir / "settings.json", dir / "logs"}, events, runner};
    FakeShell shell;
};

TEST_F(SetupTest, RunsItsStepsInOrder) {
    testing::LogCapture log;
    std::vector<std::string> order;
    // The step reads the live settings at the moment it is called, so "keyClicks=1" can appear
    // only if the file was loaded before the link started.
    SetupSteps steps{.startDeviceLink = [&]() -> Status {
        order.push_back("ble sees keyClicks=" + std::to_string(app.settingsState.get().keyClicks));
        return success();
    }};
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before setup reads it.
    std::ofstream(dir / "settings.json") << R"({"keyClicks": true, "theme": "dark"})";
    ASSERT_TRUE(setup(app, shell, steps, {"/usr/bin/kestrov-companion"}));
    EXPECT_THAT(shell.calls, ElementsAre("buildTray", "tick 1", "theme dark", "show"));
    EXPECT_THAT(order, ElementsAre("ble sees keyClicks=1"));
    auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[INFO][kestrov_companion_lib] Kestrov Companion 1.0 starting");
    // rfind with position 0 is a prefix test, as the line goes on after the chord window. The file
    // names no window, so the 50 ms is the default.
    EXPECT_EQ(lines[1].rfind("[INFO][kestrov_companion_lib::settings] key clicks: on, chord window 50 ms", 0), 0u);
}

TEST_F(SetupTest, AutostartArgumentMatchesExactly) {
    // The argument counts at whatever position it stands, even first, but it has to match whole:
    // another case, a leading space or an added "=1" makes it an ordinary argument.
    struct Case {
        std::vector<std::string> args;
        bool autostart;
    } cases[] = {
        {{"app", "--autostart"}, true},    {{"--autostart"}, true},          {{"app", "--Autostart"}, false},
        {{"app", "--autostart=1"}, false}, {{"app", " --autostart"}, false}, {{"app"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(hasAutostartArg(c.args), c.autostart) << c.args.back();

    testing::LogCapture log;
    ASSERT_TRUE(setup(app, shell, {}, {"app", "--autostart"}));
    // An autostarted app may still build its tray and set its theme; only showing the window is
    // ruled out.
    EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "show"), 0);
    EXPECT_EQ(log.lines().back(), "[INFO][kestrov_companion_lib] started with Windows, staying in the tray");
}

TEST_F(SetupTest, TrayFailureFailsSetupBeforeSettingsLoad) {
    shell.trayFails = true;
    testing::LogCapture log;
    auto result = setup(app, shell, {}, {"app"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "no tray");
    // The single line is the starting message. The settings line would be the second, so its
    // absence shows that setup stopped before loading them.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(SetupTest, DeviceLinkFailureIsLoggedAndStartupGoesOn) {
    testing::LogCapture log;
    // The step's own message ends up at the end of the logged line, while setup still succeeds and
    // goes on to show the window.
    SetupSteps steps{.startDeviceLink = []() -> Status { return Error{"Resource temporarily unavailable"}; }};
    ASSERT_TRUE(setup(app, shell, steps, {"app"}));
    auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[ERROR][kestrov_companion_lib::ble::winrt] can't start the Bluetooth thread: "
                        "Resource temporarily unavailable"),
              lines.end());
    EXPECT_EQ(shell.calls.back(), "show");
}

}  // namespace
}  // namespace kc::app

namespace kc::app {
namespace {

TEST(SetupKeyClicks, LoadedSettingsReachKeyClicksBeforeTheDeviceLinkStarts) {
    testing::TempDir dir;
    testing::RecordingEvents events;
    ports::InlineTaskRunner runner;
    App app{AppPaths{dir / "settings.json", dir / "logs"}, events, runner};
    FakeShell shell;
    std::ofstream(dir / "settings.json") << R"({"keyClicks": true, "chordWindowMs": 5})";
    std::vector<std::string> order;
    SetupSteps steps;
    // Called during setup and again on each settings change the test makes. The file's window of 5
    // ms arrives as 20, so the value is limited before it gets here, and the later update gives
    // "keys 0 20".
    steps.applyKeyClicks = [&](bool on, std::uint32_t ms) {
        order.push_back("keys " + std::to_string(on) + " " + std::to_string(ms));
    };
    steps.startDeviceLink = [&]() -> Status {
        order.emplace_back("ble");
        return success();
    };
    testing::LogCapture log;
    ASSERT_TRUE(setup(app, shell, steps, {"app"}));
    app.settingsStore.update([](settings::Settings& s) { s.keyClicks = false; });
    EXPECT_THAT(order, ElementsAre("keys 1 20", "ble", "keys 0 20"));
}

// Each desktop names itself: nothing on Linux says "Windows".
TEST(SetupWords, TheDesktopsOwnWordsReachTheLogAndTheReport) {
    struct Case {
        SystemWords words;
        std::string started;
        std::string theme;
    } cases[] = {
        {windowsWords(), "started with Windows, staying in the tray", "theme: same as Windows"},
        {linuxWords(), "started with the session, staying in the tray", "theme: same as the system"},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        testing::RecordingEvents events;
        ports::InlineTaskRunner runner;
        App app{AppPaths{dir / "settings.json", dir / "logs"}, events, runner, c.words};
        FakeShell shell;
        testing::LogCapture log;
        ASSERT_TRUE(setup(app, shell, {}, {"app", "--autostart"}));
        EXPECT_EQ(log.lines().back(), "[INFO][kestrov_companion_lib] " + c.started);
        EXPECT_NE(log.lines().at(1).find(c.theme), std::string::npos) << log.lines().at(1);
        EXPECT_EQ(gatherReportFacts(app, "now", "2.42").words.system, c.words.system);
    }
}

// Answers both dialogs at once with the path it was built with, so commands that ask for a file
// run without a user.
class OneFileDialogs final : public ports::FileDialogs {
public:
    explicit OneFileDialogs(std::filesystem::path path) : path_(std::move(path)) {}
    ports::DialogAnswer chooseFileToOpen(const ports::OpenFileRequest&) override {
        return std::optional<std::filesystem::path>(path_);
    }
    ports::DialogAnswer chooseFileToSave(const ports::SaveFileRequest&) override {
        return std::optional<std::filesystem::path>(path_);
    }

private:
    std::filesystem::path path_;
};

// An image signed with the development key installs only with the simulated
// Kestrov; the same app started for a real device refuses it.
TEST_F(SetupTest, OnlyTheSimulatedKestrovMakesTheDevelopmentKeyTrusted) {
    // The switch must match exactly: "--simulate=1" still means a real device, so a near miss
    // doesn't bring in the development key.
    EXPECT_EQ(peerOf({"app", "--simulate"}), firmware::Peer::Simulated);
    EXPECT_EQ(peerOf({"app", "--simulate=1"}), firmware::Peer::Device);
    EXPECT_EQ(peerOf({"app"}), firmware::Peer::Device);

    auto path = dir / "kestrov-0.12.bin";
    firmware::testfiles::writeFile(path, firmware::testfiles::signedFile({.version = "0.12"}));
    OneFileDialogs dialogs(path);
    app.fileDialogs = &dialogs;

    ASSERT_TRUE(setup(app, shell, {}, {"app"}));
    auto refused = app.firmwareCommands.chooseFirmware();
    ASSERT_FALSE(refused);
    const firmware::FirmwareTrust device = firmware::builtInTrust(firmware::Peer::Device);
    // The expected words depend on the build: with no device key built in there is nothing to
    // compare with, otherwise the file's key is the wrong one.
    EXPECT_EQ(refused.error(),
              device.keyHashes.empty() ? firmware::noTrustedKeyMessage() : firmware::wrongKeyMessage(device));

    // Setup runs again on the same app, and the peer from the new arguments replaces the earlier
    // one, so the very same file is now accepted.
    ASSERT_TRUE(setup(app, shell, {}, {"app", "--simulate"}));
    auto chosen = app.firmwareCommands.chooseFirmware();
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ((*chosen)["version"], "0.12");
}

}  // namespace
}  // namespace kc::app
