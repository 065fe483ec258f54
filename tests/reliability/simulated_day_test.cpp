// A day in the tray on virtual time: the simulated Kestrov in demo mode,
// setting changes from the pages and from the device, the link dropping every
// few minutes, and two firmware updates. The process's heap stays flat, every
// state announcement is consistent and every log line arrives whole.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ble/device_commands.h"
#include "ble/kestrov.h"
#include "ble/link/device_link.h"
#include "commands/dispatcher.h"
#include "firmware/firmware_commands.h"
#include "firmware/firmware_files.h"
#include "firmware/update_transfer.h"
#include "log/log.h"
#include "log/rotating_file_sink.h"
#include "reliability/day_checks.h"
#include "settings/settings_commands.h"
#include "settings/settings_store.h"
#include "sim/simulated_central.h"
#include "sim/simulated_updater.h"
#include "support/temp_dir.h"

namespace kc::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Waits in short real-time slices for the link thread to catch up.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return condition();
}

// The members are built in the order written, and later ones hold references to earlier ones:
// kestrov takes events, the simulated parts and transfer take the clock, and transfer also takes
// kestrov's update state. Keep that order when adding members. The link is made in SetUp, once
// everything it refers to exists.
class SimulatedDay : public ::testing::Test {
protected:
    TempDir dir;
    ManualClock clock;
    CheckedEvents events;
    std::shared_ptr<CheckedLines> lines = std::make_shared<CheckedLines>();
    std::shared_ptr<log::RotatingFileSink> file;
    ble::Kestrov kestrov{events};
    sim::SimulatedCentral central{clock};
    std::shared_ptr<sim::SimulatedKestrov> device = central.addDevice("sim:1", "Kestrov (simulated)");
    std::shared_ptr<sim::SimulatedUpdater> updater = sim::attachSimulatedUpdater(clock, device);
    firmware::UpdateTransfer transfer{clock, kestrov.updateState()};
    settings::SettingsState settingsState;
    settings::SettingsStore store{settingsState, dir / "config" / "settings.json", events};
    ports::InlineTaskRunner runner;
    commands::Dispatcher dispatcher{runner};
    // The file dialog always answers that nothing was chosen, because update() hands the path
    // straight to installFirmware.
    firmware::FirmwareCommands firmwareCommands{
        {[](const ports::OpenFileRequest&) { return ports::DialogAnswer(std::nullopt); },
         [this] { return kestrov.state(); }, kestrov.updateState(),
         [this](firmware::UpdateRequest r) {
             return kestrov.updateRequests().send(std::make_shared<const firmware::UpdateRequest>(std::move(r)));
         },
         firmware::testfiles::trust()}};
    std::unique_ptr<ble::link::DeviceLink> link;
    std::uint32_t eventsAtConnect = 0;

    void SetUp() override {
        auto opened = log::RotatingFileSink::open(dir / "logs", std::chrono::system_clock::now, 2'000'000);
        ASSERT_TRUE(opened);
        file = *opened;
        // Both sinks are added together, before the link exists, so they receive the same lines.
        // The test compares their counts at the end of the day.
        log::addSink(file);
        log::addSink(lines);
        settings::addSettingsCommands(dispatcher, store);
        ble::addDeviceCommands(dispatcher, kestrov);
        link =
            std::make_unique<ble::link::DeviceLink>(ble::link::LinkParts{kestrov, central, clock, nullptr, &transfer});
        ASSERT_TRUE(link->start());
        ASSERT_TRUE(waitConnected());
        prepareImages();
        device->startDemo();
    }
    void TearDown() override {
        // The test body may already have stopped and reset the link. If it hasn't, the link ends
        // before the sinks are removed.
        if (link) link->stop();
        link.reset();
        log::removeSink(lines);
        log::removeSink(file);
    }

    // Moves time on until the link is open, since the search pause starts
    // whenever the link thread gets to it.
    bool waitConnected() {
        auto open = [&] {
            return kestrov.state().connection == device::ConnectionState::Connected &&
                   kestrov.settings().state == ble::SettingsLoadState::Ready;
        };
        bool ok = false;
        // Each try waits up to 5 ms of real time, then moves the virtual clock by half a second.
        // 600 tries allow about 300 virtual seconds of searching.
        for (int i = 0; i < 600 && !ok; ++i) {
            ok = waitFor([&] { return open(); }, std::chrono::milliseconds(5));
            if (!ok) step(500ms);
        }
        // The new baseline for caughtUp(): events sent before this point are not waited for.
        eventsAtConnect = device->eventsSent();
        return ok;
    }

    // The link has handled everything the device reported.
    bool caughtUp() {
        return waitFor([&] {
            auto state = kestrov.state();
            if (state.connection != device::ConnectionState::Connected || state.status != device->status())
                return false;
            std::uint32_t sent = device->eventsSent();
            // With a baseline of 10 and 10 sent, there is nothing new to wait for, and lastEvent
            // may be empty or old. Once 11 are sent, the link must have recorded event 11.
            return sent == eventsAtConnect || (state.lastEvent && state.lastEvent->n == sent);
        });
    }

    // The clock moves first, so the device's timers run against the new time.
    void step(Duration by) {
        clock.advance(by);
        device->runTimers();
    }

    void dropAndReconnect() {
        device->disconnect();
        // The link must have noticed the drop before time moves on. Otherwise the old Connected
        // state could satisfy waitConnected() at once.
        ASSERT_TRUE(waitFor([&] { return kestrov.state().connection == device::ConnectionState::Searching; }));
        step(1s);
        device->reconnect();
        ASSERT_TRUE(waitConnected());
    }

    void changeSettings(int round) {
        // Index and value cycle at different lengths, so six rounds take the first three settings
        // to both ends: round 0 sets item 0 to its minimum, round 3 sets it to its maximum. The
        // list must hold at least three items, or at() throws.
        const ble::SettingInfo item = kestrov.settings().items.at(round % 3);
        const std::string key = item.key;
        const std::int32_t value = round % 2 ? item.max : item.min;
        ASSERT_TRUE(dispatcher.call("kestrov_set_setting",
                                    R"({"key":")" + key + R"(","value":)" + std::to_string(value) + "}"));
        // A successful call alone is not enough; the new value also has to show up in kestrov's
        // settings.
        ASSERT_TRUE(waitFor([&] {
            auto values = kestrov.settings().values;
            return values.count(key) && values.at(key) == value;
        }));
        // Values run from 20 to 119, then start again.
        ASSERT_TRUE(dispatcher.call("set_chord_window", R"({"ms":)" + std::to_string(20 + round % 100) + "}"));
    }

    // Gathers text for the failure message in update(). It reads only the current log file, not
    // rotated ones.
    std::string updateLines() {
        std::string out;
        std::ifstream in(dir / "logs" / log::kLogFileName);
        for (std::string line; std::getline(in, line);)
            if (line.find("update") != std::string::npos) out += line + "\n";
        return out;
    }

    fs::path imageFile(const std::string& version) { return dir / ("kestrov-" + version + ".bin"); }

    // Signing and the first check set up the crypto library once for the
    // process; that happens before the day, so the day measures the program.
    void prepareImages() {
        for (const char* version : {"2.0", "2.1"}) {
            firmware::testfiles::writeFile(imageFile(version),
                                           firmware::testfiles::signedFile({.version = version, .imageSize = 16384}));
            ASSERT_TRUE(firmware::checkFirmwareFile(imageFile(version), firmware::testfiles::trust()));
        }
    }

    void update(const std::string& version) {
        fs::path path = imageFile(version);
        auto installed = firmwareCommands.installFirmware(path.string());
        ASSERT_TRUE(installed) << installed.error();
        // The protocol's own timers run here, so time moves in small steps, each
        // with a pause for the link thread to follow.
        for (int i = 0; i < 3000 && kestrov.updateState().snapshot().stage != firmware::UpdateStage::Done; ++i) {
            step(100ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(kestrov.updateState().snapshot().stage, firmware::UpdateStage::Done)
            << kestrov.updateState().snapshot().error.value_or("") << "\n"
            << updateLines();
        // The stage alone doesn't prove the new image is running, so the version the device
        // reports must match too.
        ASSERT_EQ(kestrov.state().info->firmware, version);
        ASSERT_TRUE(waitConnected());
    }
};

TEST_F(SimulatedDay, HeapStaysFlatAndEveryAnnouncementAndLineIsWhole) {
    constexpr auto kStep = 4s;  // one demo event
    constexpr int kStepsPerHour = 3600 / 4;
    constexpr int kDropEvery = 3 * 60 / 4;  // the link drops every three minutes
    constexpr int kSettingsEvery = 7 * 60 / 4;
    constexpr std::size_t kBound = std::size_t{64} * 1024;

    std::size_t afterFirstHour = 0, highest = 0;
    int drops = 0;
    for (int hour = 0; hour < 24; ++hour) {
        if (hour == 6) update("2.0");
        if (hour == 18) update("2.1");
        for (int s = 0; s < kStepsPerHour; ++s) {
            // Counts steps across the whole day, so the periods below don't restart with each
            // hour.
            int at = hour * kStepsPerHour + s;
            step(kStep);
            // Every 90 steps, or six minutes, the device changes its first setting itself,
            // alternating 0 and 1: step 0 gives 0, step 90 gives 1.
            if (at % 90 == 0) device->changeSetting(kestrov.settings().items.at(0).key, at % 180 ? 1 : 0);
            ASSERT_TRUE(caughtUp()) << "hour " << hour << " step " << s;
            if (at % kSettingsEvery == 0) changeSettings(at / kSettingsEvery);
            // Drops fall on steps 44, 89 and so on, one before a multiple of 45. Setting changes
            // fall on multiples of 105, so the two never share a step.
            if (at % kDropEvery == kDropEvery - 1) {
                dropAndReconnect();
                ++drops;
            }
            // A failed ASSERT inside a helper returns only from that helper, so the day has to be
            // ended here.
            if (HasFatalFailure()) return;
        }
        // This comes before the heap reading; the other way round, whatever the simulated device
        // still held would count as the program's growth.
        device->forgetWhatTheLinkDid();
        std::size_t heap = heapInUse();
        // The first hour is the baseline, so both updates, at hours 6 and 18, count against the
        // bound.
        if (hour == 0) afterFirstHour = heap;
        highest = std::max(highest, heap);
        std::printf("hour %2d: heap %zu bytes\n", hour + 1, heap);
    }
    std::printf("heap after the first hour %zu, highest later %zu (%+lld bytes)\n", afterFirstHour, highest,
                static_cast<long long>(highest) - static_cast<long long>(afterFirstHour));
    EXPECT_LE(highest, afterFirstHour + kBound);

    EXPECT_EQ(events.firstProblem(), "");
    // 21600 steps with a drop every 45 make 480 drops; one fewer is accepted.
    EXPECT_GE(drops, 24 * 20 - 1);
    // One demo event per step would give 21600, so this floor leaves some room for events lost
    // around drops and updates.
    EXPECT_GT(events.count("kestrov:event"), 20000u);
    EXPECT_EQ(kestrov.updateState().snapshot().stage, firmware::UpdateStage::Done);

    // The file holds exactly the lines the log was given, each whole.
    link->stop();
    link.reset();
    log::removeSink(file);
    file->flush();
    EXPECT_EQ(lines->firstBroken(), "");
    std::size_t inFiles = 0;
    // Reads every file in the folder, so lines moved aside by rotation are counted too.
    for (const auto& entry : fs::directory_iterator(dir / "logs")) {
        std::ifstream in(entry.path(), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            ++inFiles;
            // getline strips the line ending, so it is put back before the check.
            if (!CheckedLines::whole(line + "\n")) ADD_FAILURE() << entry.path() << ": " << line;
        }
    }
    EXPECT_EQ(inFiles, lines->lines());
}

}  // namespace
}  // namespace kc::testing
