/*
 * Checks the firmware commands from file choice to hand-over, called directly and through the
 * dispatcher, and the command-line check. FirmwareCommands gets its dialog, device state and
 * request sink as lambdas that read the fixture's fields, so a test sets a field and then calls a
 * command. A good install moves the shared update state to "starting" and then hands over one
 * request; no transfer runs here. If nobody takes the request, the state must go back to idle.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "common/files.h"
#include "firmware/check_command.h"
#include "firmware/firmware_commands.h"
#include "firmware/firmware_files.h"
#include "json/write.h"
#include "support/log_capture.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace kc::firmware {
namespace {

// Gives the same prepared answer to each question. It starts as an empty path, which means
// cancelled; a string stands for a dialog that failed. Only requests to open a file are recorded.
class ScriptedDialogs final : public ports::FileDialogs {
public:
    ports::DialogAnswer answer{std::optional<std::filesystem::path>()};
    std::vector<ports::OpenFileRequest> asked;

    ports::DialogAnswer chooseFileToOpen(const ports::OpenFileRequest& request) override {
        asked.push_back(request);
        return answer;
    }
    ports::DialogAnswer chooseFileToSave(const ports::SaveFileRequest&) override { return answer; }
};

// A device that passes each check made before an install, so a test can spoil one field and know
// which check refused.
device::DeviceState connectedDevice() {
    device::DeviceState s;
    s.name = "Kestrov";
    s.info = device::Info{1, "0.10", "K1"};
    s.slot = "app0";
    s.updates = true;
    s.connection = device::ConnectionState::Connected;
    return s;
}

// Members are public because the cases below change them through a plain reference to this class,
// which protected access would not allow from a derived test.
class FirmwareCommandsTest : public ::testing::Test {
public:
    // Runs after the members are built, so the folder and path already exist.
    FirmwareCommandsTest() { testfiles::writeFile(goodPath, testfiles::signedFile({.version = "0.11"})); }

    testing::TempDir dir;
    std::filesystem::path goodPath = dir / "kestrov-0.11.bin";
    testing::RecordingEvents events;
    ScriptedDialogs dialogs;
    device::DeviceState device = connectedDevice();
    UpdateStateHolder updateState{events};
    bool slotFilled = true;
    std::vector<UpdateRequest> taken;
    bool acceptRequests = true;
    FirmwareCommands commands{{[this](const ports::OpenFileRequest& r) { return dialogs.chooseFileToOpen(r); },
                               [this] { return device; }, updateState,
                               [this](UpdateRequest r) {
                                   // An empty slot refuses without keeping the request. When
                                   // acceptRequests is false the request is recorded first and
                                   // then refused, so taken can grow although the install fails.
                                   if (!slotFilled) return false;
                                   taken.push_back(std::move(r));
                                   return acceptRequests;
                               },
                               testfiles::trust()}};
};

TEST_F(FirmwareCommandsTest, ChooseDescribesAGoodFileAndLogsIt) {
    testing::LogCapture log;
    dialogs.answer = std::optional(goodPath);
    auto result = commands.chooseFirmware();
    ASSERT_TRUE(result) << result.error();
    // The size of 8192 is a 4096-byte image plus its 4096-byte signature sector. The path goes
    // through the JSON writer so that special characters in the folder's name are escaped the same
    // way on both sides.
    EXPECT_EQ(json::compact(*result),
              R"({"path":)" + json::compact(json::Ordered(pathText(goodPath))) +
                  R"(,"name":"kestrov-0.11.bin","version":"0.11","built":"Dec 14 2026 12:00:00","size":8192})");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "Install Kestrov firmware");
    ASSERT_EQ(dialogs.asked[0].filters.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].filters[0].name, "Kestrov firmware");
    EXPECT_EQ(dialogs.asked[0].filters[0].extensions, std::vector<std::string>{"bin"});
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind from position 0 tests only the start of the line, which leaves out the hash at its
    // end.
    EXPECT_EQ(log.lines()[0].rfind("[INFO][kestrov_companion_lib::ble] firmware file " + goodPath.string() +
                                       ": version 0.11, built Dec 14 2026 12:00:00, 8192 bytes, SHA-256 ",
                                   0),
              0u);
}

TEST_F(FirmwareCommandsTest, ChooseCancelledOrRefusedOrUnusableAnswer) {
    testing::LogCapture log;
    // The dialog's default answer is a cancel: a success with null, and nothing logged.
    auto cancelled = commands.chooseFirmware();
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->is_null());
    EXPECT_TRUE(log.lines().empty());

    dialogs.answer = std::string("not a local path");
    auto remote = commands.chooseFirmware();
    ASSERT_FALSE(remote);
    EXPECT_EQ(remote.error(), "not a local path");

    auto other = dir / "other.bin";
    testfiles::writeFile(other, testfiles::signedFile({.chip = 2}));
    dialogs.answer = std::optional(other);
    auto refused = commands.chooseFirmware();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), notAKestrovFirmwareMessage());
    // This is the whole log, so the failed dialog before it added no line; only a file that was
    // checked and refused is logged.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[WARN][kestrov_companion_lib::ble] firmware file " +
                                                    other.string() + ": " + notAKestrovFirmwareMessage()});
}

TEST_F(FirmwareCommandsTest, InstallBeginsAndHandsTheImageOver) {
    testing::LogCapture log;
    auto result = commands.installFirmware(goodPath.string());
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->is_null());
    // The state is filled in before any transfer: version and size come from the file, the
    // previous slot from the device.
    UpdateState s = updateState.snapshot();
    EXPECT_EQ(s.stage, UpdateStage::Starting);
    EXPECT_EQ(s.version, "0.11");
    EXPECT_EQ(s.size, 8192u);
    EXPECT_EQ(s.previousSlot, "app0");
    ASSERT_EQ(taken.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<StartUpdate>(taken[0].action));
    EXPECT_EQ(std::get<StartUpdate>(taken[0].action).image.bytes.size(), 8192u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[INFO][kestrov_companion_lib::ble] firmware update: sending 0.11 "
                                                    "(8192 bytes) to Kestrov, which runs 0.10"});
}

TEST_F(FirmwareCommandsTest, InstallChecksInOrder) {
    auto bad = dir / "bad.bin";
    // Three bytes can't pass as firmware. A case that uses this file and gets another error proves
    // that its check comes before the file is checked.
    testfiles::writeFile(bad, {1, 2, 3});
    struct Case {
        std::string name;
        std::function<void(FirmwareCommandsTest&)> arrange;
        std::string path;
        std::string error;
    };
    const std::string notConnected = "Kestrov isn't connected.";
    const std::vector<Case> cases = {
        {"searching", [](auto& t) { t.device.connection = device::ConnectionState::Searching; }, bad.string(),
         notConnected},
        {"no updates, refused before the file is read", [](auto& t) { t.device.updates = false; }, bad.string(),
         "This Kestrov can't take updates over Bluetooth yet. Update it once over USB."},
        {"restarting",
         [](auto& t) {
             // Takes the update past its transfer. Waiting for the restart still counts as
             // running, so a second install is refused.
             t.updateState.beginInstall("0.11", 1, "app0");
             t.updateState.restarting(TimePoint{});
         },
         bad.string(), "An update is already running."},
        {"confirming",
         [](auto& t) {
             // The same holds while the new version is being confirmed.
             t.updateState.beginInstall("0.11", 1, "app0");
             t.updateState.confirming({});
         },
         bad.string(), "An update is already running."},
        {"bad file", [](auto&) {}, bad.string(), notAKestrovFirmwareMessage()},
        {"no loop takes it", [](auto& t) { t.acceptRequests = false; }, goodPath.string(), notConnected},
        {"empty slot", [](auto& t) { t.slotFilled = false; }, goodPath.string(), notConnected},
    };
    for (const Case& c : cases) {
        // Undoes what the last case changed; without this a refusal could come from an earlier
        // case's setting.
        updateState.reset();
        device = connectedDevice();
        acceptRequests = true;
        slotFilled = true;
        c.arrange(*this);
        // Taken after arrange, so an update that is already running is part of what must stay
        // unchanged.
        UpdateState before = updateState.snapshot();
        auto result = commands.installFirmware(c.path);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
        // These two cases fail after the install has begun, so the state must have been put back
        // to its default. The branch goes by the start of the name: renaming a case can change
        // what it checks.
        if (c.name.starts_with("no loop") || c.name.starts_with("empty"))
            EXPECT_EQ(updateState.snapshot(), UpdateState{}) << c.name;
        else
            EXPECT_EQ(updateState.snapshot(), before) << c.name;
    }
}

TEST_F(FirmwareCommandsTest, InstallAfterAFinishedUpdateIsAllowed) {
    // The plus turns each lambda into a function pointer, giving the list one type. The four calls
    // are the ways an update can end, and none of them may block the next install.
    for (auto finish : {+[](UpdateStateHolder& s) { s.done("0.10"); }, +[](UpdateStateHolder& s) { s.failed("x"); },
                        +[](UpdateStateHolder& s) { s.cancelled(); }, +[](UpdateStateHolder& s) { s.unconfirmed(); }}) {
        updateState.beginInstall("0.10", 1, "app0");
        finish(updateState);
        EXPECT_TRUE(commands.installFirmware(goodPath.string()));
    }
}

TEST_F(FirmwareCommandsTest, ConcurrentInstallsStartOneTransfer) {
    // All four threads may pass the early checks together, so beginning an install has to test and
    // change the state in one step. The sink pushes into taken without a lock, which works only if
    // a single thread gets that far.
    std::vector<std::thread> threads;
    std::atomic<int> accepted = 0;
    threads.reserve(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { accepted += commands.installFirmware(goodPath.string()) ? 1 : 0; });
    // Joining comes before reading taken, which has no lock of its own.
    for (auto& t : threads) t.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(taken.size(), 1u);
}

TEST_F(FirmwareCommandsTest, CancelAndStateNeverFail) {
    // With nobody to take the request, a cancel still succeeds with null and sends no event.
    slotFilled = false;
    auto cancel = commands.cancelUpdate();
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->is_null());
    EXPECT_TRUE(events.events().empty());
    EXPECT_EQ(json::compact(*commands.updateState()),
              R"({"state":"idle","version":"","size":0,"done":0,"error":null})");
}

TEST_F(FirmwareCommandsTest, DispatcherCarriesTheCommands) {
    ports::InlineTaskRunner runner;
    commands::Dispatcher dispatcher(runner);
    addFirmwareCommands(dispatcher, commands);
    // The dispatcher itself reports the missing argument, so the command doesn't run and taken
    // stays empty.
    auto missing = dispatcher.call("kestrov_install_firmware", "{}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "command kestrov_install_firmware missing required key path");
    auto installed = dispatcher.call("kestrov_install_firmware",
                                     R"({"path":)" + json::compact(json::Ordered(pathText(goodPath))) + "}");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(installed->is_null());
    ASSERT_EQ(taken.size(), 1u);
    const auto* start = std::get_if<StartUpdate>(&taken[0].action);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->image.version, "0.11");

    auto state = dispatcher.call("kestrov_update_state");
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, toJson(updateState.snapshot()));
    EXPECT_EQ((*state)["state"], "starting");

    EXPECT_TRUE(dispatcher.call("kestrov_cancel_update"));
    // The cancel travels through the same sink as the install and lands behind it as the second
    // request.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<CancelUpdate>(taken[1].action));

    dialogs.answer = std::optional<std::filesystem::path>(goodPath);
    auto chosen = dispatcher.call("kestrov_choose_firmware");
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ((*chosen)["version"], "0.11");
    EXPECT_EQ((*chosen)["name"], "kestrov-0.11.bin");

    // True although an update is in the "starting" stage: the answer tells whether this build
    // trusts a key, not whether an install could begin now.
    auto installs = dispatcher.call("kestrov_can_install_firmware");
    ASSERT_TRUE(installs);
    EXPECT_EQ(*installs, json::Ordered(true));
    // The change reaches the command registered earlier, since the dispatcher works on this same
    // object and not on a copy.
    commands.setTrust({{}, "kestrov.example"});
    EXPECT_EQ(*dispatcher.call("kestrov_can_install_firmware"), json::Ordered(false));
}

TEST(CheckCommand, PrintsTheDescriptionOrTheMessage) {
    testing::TempDir dir;
    auto good = dir / "k.bin";
    auto bad = dir / "bad.bin";
    tools::Bytes file = testfiles::signedFile({.version = "0.12"});
    testfiles::writeFile(good, file);
    testfiles::writeFile(bad, {0});

    // Both streams are shared by the three calls, so the order matters: the exact texts also show
    // that the first call printed nothing and that the good file left the error stream empty.
    std::ostringstream out, err;
    // Without the option there is no exit code, which tells the caller that no check was asked
    // for. A check gives 0 for a good file and 1 for a refused one.
    EXPECT_EQ(runCheckCommand({"kestrov-companion"}, out, err, testfiles::trust()), std::nullopt);
    EXPECT_EQ(runCheckCommand({"kestrov-companion", "--check-firmware", good.string()}, out, err, testfiles::trust()),
              0);
    EXPECT_EQ(out.str(), "version 0.12, built Dec 14 2026 12:00:00, 8192 bytes, SHA-256 " + toHex(sha256(file)) + "\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(runCheckCommand({"kestrov-companion", "--check-firmware", bad.string()}, out, err, testfiles::trust()),
              1);
    EXPECT_EQ(err.str(), notAKestrovFirmwareMessage() + "\n");
}

}  // namespace
}  // namespace kc::firmware
