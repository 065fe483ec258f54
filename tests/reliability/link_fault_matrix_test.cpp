// The device link under every fault the radio and the device can produce:
// each GATT operation of opening the link, loading the settings and the
// connection loop fails once with each kind of failure, or the link drops
// right there. Each case checks the state and the log line the user gets,
// and that the link thread is not stuck: the link opens again afterwards.
#include <gtest/gtest.h>

#include <regex>

#include "ble/link_fixture.h"
#include "firmware/update_link_fixture.h"
#include "firmware/update_transfer.h"
#include "sim/simulated_updater.h"

namespace kc::testing {
namespace {

using ports::GattFailure;
using sim::SimFaults;
using sim::SimOp;
namespace uuid = device::uuid;

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct FailureKind {
    std::string name;
    GattFailure failure;
};

// Three GATT statuses and one system error, because the two sorts are worded differently in the
// log. The list is a function's static, so it is ready when the test suites are instantiated
// during static initialization.
const std::vector<FailureKind>& failureKinds() {
    static const std::vector<FailureKind> kinds = {
        {"unreachable", GattFailure::withStatus(ports::gatt_status::unreachable)},
        {"protocolError", GattFailure::withStatus(ports::gatt_status::protocolError)},
        {"accessDenied", GattFailure::withStatus(ports::gatt_status::accessDenied)},
        {"system", GattFailure::system("Element not found.", 0x80070490)},
    };
    return kinds;
}

// What the user is left with after one failing operation.
enum class After {
    LinkFails,       // the open fails: searching, "Kestrov link: {problem}"
    Connected,       // connected, a capability missing, and the given line
    SettingsFailed,  // connected, the device settings "failed"
};

// One operation of opening the link and what its failure must lead to. The expected line is filled
// in two steps: the failure's own text replaces {status} in statusForm, and the result replaces
// {problem} in line. A system error skips the first step and replaces {problem} directly.
struct Step {
    std::string name;
    SimOp op;
    std::string uuid;
    After after;
    // The expected line, with {problem} for the failure's text.
    std::string line;
    // What the failure's text looks like for a GATT status: "read {U}: ..." and so on.
    std::string statusForm;
};

std::string upper(std::string_view uuid) { return device::displayUuid(uuid); }

// Builds the table of operations. The Info, Status and Event characteristics are required, so
// failing to get one fails the open; without Command, Settings, Descriptor or Update the link
// still connects with less. A failed subscription to Status or Event is milder than a failed
// lookup: the link falls back to polling.
std::vector<Step> steps() {
    const std::string W = "[WARN][kestrov_companion_lib::ble::winrt] ";
    const std::string I = "[INFO][kestrov_companion_lib::ble::winrt] ";
    const std::string name = "Kestrov (simulated)";
    // These helpers leave {status} in the text on purpose; the test fills it in for each kind of
    // failure. Only the operation's prefix and the characteristic's displayed UUID are fixed here.
    auto get = [&](std::string_view id) { return "characteristic " + upper(id) + ": {status}"; };
    auto read = [&](std::string_view id) { return "read " + upper(id) + ": {status}"; };
    auto sub = [&](std::string_view id) { return "subscribe " + upper(id) + ": {status}"; };
    const std::string linkFails = W + "Kestrov link: {problem}";
    const std::string polling =
        W +
        "can't turn on Kestrov notifications ({problem}): reading the status every second instead, without voice "
        "commands and gestures";
    const std::string noUpdates = W + "can't open Kestrov's Update characteristic: {problem}";
    const std::string settingsFailed = W + "reading Kestrov's settings: {problem}";
    // Rows whose line has no {problem} expect the same text for every kind of failure: a
    // characteristic that can't be fetched is reported as one the firmware lacks.
    return {
        {"GetInfo", SimOp::GetCharacteristic, std::string(uuid::info), After::LinkFails, linkFails, get(uuid::info)},
        {"GetStatus", SimOp::GetCharacteristic, std::string(uuid::status), After::LinkFails, linkFails,
         get(uuid::status)},
        {"GetEvent", SimOp::GetCharacteristic, std::string(uuid::event), After::LinkFails, linkFails, get(uuid::event)},
        {"GetCommand", SimOp::GetCharacteristic, std::string(uuid::command), After::Connected,
         I + name + " takes no commands (firmware before Key clicks)", get(uuid::command)},
        {"GetSettings", SimOp::GetCharacteristic, std::string(uuid::settings), After::Connected,
         I + name + " has no settings for the app (firmware before the Kestrov settings page)", get(uuid::settings)},
        {"GetDescriptor", SimOp::GetCharacteristic, std::string(uuid::descriptor), After::Connected,
         I + name + " has no settings for the app (firmware before the Kestrov settings page)", get(uuid::descriptor)},
        {"GetUpdate", SimOp::GetCharacteristic, std::string(uuid::update), After::Connected,
         I + name + " takes no firmware updates over Bluetooth (firmware before them)", get(uuid::update)},
        {"ReadInfo", SimOp::Read, std::string(uuid::info), After::LinkFails, linkFails, read(uuid::info)},
        {"SubscribeStatus", SimOp::Subscribe, std::string(uuid::status), After::Connected, polling, sub(uuid::status)},
        {"SubscribeEvent", SimOp::Subscribe, std::string(uuid::event), After::Connected, polling, sub(uuid::event)},
        {"SubscribeUpdate", SimOp::Subscribe, std::string(uuid::update), After::Connected, noUpdates,
         sub(uuid::update)},
        {"ReadUpdate", SimOp::Read, std::string(uuid::update), After::Connected, noUpdates, read(uuid::update)},
        {"ReadStatus", SimOp::Read, std::string(uuid::status), After::LinkFails, linkFails, read(uuid::status)},
        {"SubscribeSettings", SimOp::Subscribe, std::string(uuid::settings), After::Connected,
         W + "can't turn on Kestrov settings notifications ({problem}): changes made on Kestrov show after a reconnect",
         sub(uuid::settings)},
        {"WriteDescriptorRequest", SimOp::Write, std::string(uuid::descriptor), After::SettingsFailed, settingsFailed,
         "{status}"},
        {"ReadDescriptor", SimOp::Read, std::string(uuid::descriptor), After::SettingsFailed, settingsFailed,
         read(uuid::descriptor)},
        {"ReadSettingValues", SimOp::Read, std::string(uuid::settings), After::SettingsFailed, settingsFailed,
         read(uuid::settings)},
    };
}

// Replaces the first occurrence only and returns the text unchanged when there is none, so lines
// without a placeholder can pass through it too.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    if (auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

// Adds a simulated updater and a firmware transfer to the link fixture, so that the Update
// characteristic takes part in the open and openedWhole can ask for every capability.
class LinkFaultFixture : public LinkTest {
protected:
    firmware::UpdateTransfer transfer{clock, kestrov.updateState()};
    std::shared_ptr<sim::SimulatedUpdater> updater;

    void startWithUpdates(const SimFaults& faults = {}) {
        device = addKestrov();
        updater = sim::attachSimulatedUpdater(clock, device);
        // The faults must be in place before the link starts, or the first open could pass the
        // operation before it is set to fail.
        device->setFaults(faults);
        link = std::make_unique<ble::link::DeviceLink>(
            ble::link::LinkParts{kestrov, central, clock, &feedback, &transfer});
        ASSERT_TRUE(link->start());
    }

    // Compares whole lines, so a wrong level, target or trailing text fails as well.
    bool hasLine(const std::string& line) {
        for (const auto& l : logs.lines())
            if (l == line) return true;
        return false;
    }

    // Fully open again: every capability, the settings loaded.
    bool openedWhole() {
        // Connected alone is not enough, since a link that lost its notifications also counts as
        // connected while it polls. Asking the device whether Event notifications are on tells the
        // two apart.
        auto state = kestrov.state();
        return state.connection == device::ConnectionState::Connected && state.commands && state.updates &&
               kestrov.settings().state == ble::SettingsLoadState::Ready && device->notifying(std::string(uuid::event));
    }

    // The thread is not stuck: once the fault is gone it opens the link again.
    void expectReopens() {
        // The faults go first, so that the coming open meets none of them.
        device->setFaults({});
        if (!device->connected()) device->reconnect();
        if (kestrov.state().connection == device::ConnectionState::Connected) {
            // A link that opened without a capability gets it at the next connection.
            device->disconnect();
            // Waits until the link has noticed the drop before the device returns; otherwise the
            // old connection's state could be taken for the new one's.
            ASSERT_TRUE(driveUntil([&] { return connection() != device::ConnectionState::Connected; }));
            device->reconnect();
        }
        ASSERT_TRUE(driveUntil([&] { return openedWhole(); })) << "the link did not open again";
    }
};

// One row of steps() with one way to fail. When drop is set, kind is only a filler and neither the
// name nor the checks use it.
struct MatrixCase {
    Step step;
    FailureKind kind;
    bool drop = false;  // the link drops during the operation instead
};

// Gives names such as ReadInfo_accessDenied and ReadInfo_LinkDrops. They must be unique within the
// suite, so two steps can't share a name.
std::string caseName(const ::testing::TestParamInfo<MatrixCase>& info) {
    return info.param.step.name + "_" + (info.param.drop ? std::string("LinkDrops") : info.param.kind.name);
}

// Each step gives four failures and one drop, so the 17 steps make 85 cases.
std::vector<MatrixCase> matrix() {
    std::vector<MatrixCase> out;
    for (const Step& step : steps()) {
        for (const FailureKind& kind : failureKinds()) out.push_back({step, kind, false});
        out.push_back({step, failureKinds().front(), true});
    }
    return out;
}

class OpenFaultMatrix : public LinkFaultFixture, public ::testing::WithParamInterface<MatrixCase> {};

// Sets one fault, opens the link into it, checks what the user is left with, and then requires a
// full reopening without the fault. A drop is checked more loosely than a failure, because the
// step's line and After value describe failures only.
TEST_P(OpenFaultMatrix, GivesThePrescribedStateAndLineThenOpensAgain) {
    const MatrixCase& c = GetParam();
    SimFaults faults;
    if (c.drop) {
        faults.dropAt = std::make_pair(c.step.op, c.step.uuid);
    } else {
        // Picks the table for the operation, keyed by characteristic. Whatever is not a read,
        // write or subscription lands in failGet, so a step with a new kind of operation needs its
        // own branch here.
        std::map<std::string, GattFailure>* table = c.step.op == SimOp::Read        ? &faults.failRead
                                                    : c.step.op == SimOp::Write     ? &faults.failWrite
                                                    : c.step.op == SimOp::Subscribe ? &faults.failSubscribe
                                                                                    : &faults.failGet;
        (*table)[c.step.uuid] = c.kind.failure;
    }
    startWithUpdates(faults);

    if (c.drop) {
        // Wherever it drops, the link ends up searching and says why.
        ASSERT_TRUE(driveUntil([&] {
            return !linesWith("Kestrov link: ").empty() || !linesWith("Kestrov disconnected, looking again").empty();
        }));
        ASSERT_TRUE(driveUntil([&] { return connection() == device::ConnectionState::Searching; }));
    } else {
        // For ReadInfo, a status gives "read", the UUID and the status text, which then follows
        // "Kestrov link: ". A system error gives its own description alone, without the name of
        // the operation.
        const bool status = c.kind.failure.kind == GattFailure::Kind::Status;
        const std::string problem =
            status ? replaced(c.step.statusForm, "{status}", c.kind.failure.describe()) : c.kind.failure.describe();
        const std::string line = replaced(c.step.line, "{problem}", problem);
        ASSERT_TRUE(driveUntil([&] { return hasLine(line); })) << "no line: " << line;
        switch (c.step.after) {
            case After::LinkFails:
                EXPECT_NE(connection(), device::ConnectionState::Connected);
                // A failed open must leave neither channel filled, or clicks and setting changes
                // would be accepted with no link to carry them.
                EXPECT_FALSE(kestrov.keyClicks().filled() || kestrov.settingsChanges().filled());
                break;
            case After::Connected:
                // The line about a missing capability can be logged while the link is still
                // opening, so the state is waited for and not read at once.
                ASSERT_TRUE(driveUntil([&] { return connection() == device::ConnectionState::Connected; }));
                break;
            case After::SettingsFailed:
                ASSERT_TRUE(driveUntil([&] { return kestrov.settings().state == ble::SettingsLoadState::Failed; }));
                EXPECT_EQ(connection(), device::ConnectionState::Connected);
                // Settings that were read only in part must not be shown, so a failed load leaves
                // the list empty.
                EXPECT_TRUE(kestrov.settings().items.empty());
                break;
        }
    }
    expectReopens();
}

INSTANTIATE_TEST_SUITE_P(EveryStep, OpenFaultMatrix, ::testing::ValuesIn(matrix()), caseName);

// --- the firmware transfer ------------------------------------------------
// Each GATT operation of an update fails once at its step, each notification
// of the device goes missing once, or the link drops right there. Each row
// checks the line the user's log gets, the update's final stage and sentence,
// that the link thread still waits on the clock, and that the link opens
// again with updates afterwards.

using firmware::UpdateStage;

// When the fault is set up.
enum class Arm { AtInstall, WhenRestarting, WhenConfirming, ThenCancel };

// An error of nullopt is itself an expectation: the update must end with no sentence for the user,
// as it does when done or cancelled.
struct Outcome {
    std::string line;  // {problem}: the failure's text; {n}: any number
    UpdateStage stage;
    std::optional<std::string> error;
};

// One operation or notification of an update and its two expected endings. An empty matches stands
// where no payload has to be told apart. arm decides when the fault is set, which matters because
// the same read or subscription on Update happens at several points of an update.
struct TransferStep {
    std::string name;
    SimOp op;
    std::function<bool(const ports::Bytes&)> matches;
    Arm arm;
    bool atCompletion = false;
    bool notification = false;  // kinds: lost, or the link drops instead
    std::string statusForm;     // the problem for a GATT status: {status} within
    Outcome failed;             // a failure (a lost notification)
    Outcome dropped;            // the link drops there
};

ports::Bytes textBytes(std::string_view text) { return {text.begin(), text.end()}; }

// Matches a command by the start of its JSON, so op must be the first key, while the fields after
// it may vary. The closing quote is part of the prefix, so "end" can't match a longer name.
std::function<bool(const ports::Bytes&)> control(const std::string& op) {
    const std::string start = R"({"op":")" + op + "\"";
    return [start](const ports::Bytes& b) { return std::string(b.begin(), b.end()).starts_with(start); };
}
// Matches a data packet by its offset: a zero byte, four offset bytes with the lowest first, then
// at least one byte of data. Offset 956 is 0x3BC, so its bytes are BC 03 00 00. The top byte is
// made unsigned before the shift, which could otherwise overflow an int.
std::function<bool(const ports::Bytes&)> dataAt(std::uint32_t offset) {
    return [offset](const ports::Bytes& b) {
        return b.size() > 5 && b[0] == 0 && (b[1] | (b[2] << 8) | (b[3] << 16) | (std::uint32_t(b[4]) << 24)) == offset;
    };
}
// Compares the whole payload, so the key order and spacing of the expected JSON must be exactly
// what the device sends.
std::function<bool(const ports::Bytes&)> note(const std::string& json) {
    return [json](const ports::Bytes& b) { return b == textBytes(json); };
}
std::string receiving(std::uint64_t done) {
    return R"({"done":)" + std::to_string(done) + R"(,"error":"","from":0,"state":"receiving"})";
}

// Builds the table for a 20000-byte image. Offset 956 is 4 × 239, and 19837 is 83 × 239, which
// leaves 163 bytes for the last packet. A progress report covers five packets, 5 × 239 = 1195.
// Changing the image size or the packet size means working out these offsets and the byte counts
// in the expected lines again.
std::vector<TransferStep> transferSteps() {
    using firmware::testing::I;
    using firmware::testing::IB;
    using firmware::testing::W;
    using firmware::testing::WB;
    const std::string couldNotStart = "Couldn't start the update on Kestrov. Try again.";
    const std::string sendingFailed = "Sending to Kestrov failed. Try again.";
    // Expected when the first or the last receiving note is lost, since no later note makes up for
    // it. In the last case the count stands at 19120, which is 16 × 1195, the last full report
    // before 20000.
    const std::string silence = "Kestrov stopped answering. Try again.";
    const std::string linkDropped = "The connection to Kestrov dropped. Keep Kestrov near this computer and try again.";
    const std::string readUpdate = "read " + upper(uuid::update) + ": {status}";
    const Outcome done{IB + "firmware update done: Kestrov runs 0.11", UpdateStage::Done, std::nullopt};
    // Expected where the link drops while the update waits for a note. A drop during a read or
    // write shows up as that operation's failure instead. A lost restarting note ends here too:
    // the update still counts as sending when the device goes away to restart.
    const Outcome droppedWhileSending{WB + "firmware update stopped: the link dropped", UpdateStage::Failed,
                                      linkDropped};
    auto failed = [](std::string line, std::string sentence) {
        return Outcome{std::move(line), UpdateStage::Failed, std::move(sentence)};
    };
    // Keeps the stage and error of an outcome and changes only the line to look for. It serves the
    // faults an update survives: an unreadable MTU falls back to 23, and a lost progress or
    // verifying note is made up for by the notes that follow.
    auto withLine = [](Outcome outcome, std::string line) {
        outcome.line = std::move(line);
        return outcome;
    };
    const std::string update(uuid::update);
    // 20000 bytes in packets of 239: the fifth goes at 956, the last at 19837;
    // the device reports every 1195 bytes.
    return {
        {"ReadStatusAtStart",
         SimOp::Read,
         {},
         Arm::AtInstall,
         false,
         false,
         readUpdate,
         failed(W + "firmware update: can't start: {problem}", couldNotStart),
         failed(W + "firmware update: can't start: {problem}", couldNotStart)},
        {"Mtu",
         SimOp::Mtu,
         {},
         Arm::AtInstall,
         false,
         false,
         "{status}",
         withLine(done, W + "firmware update: can't read the MTU ({problem}), using 23"),
         failed(W + "firmware update: can't start: GattCommunicationStatus(1)", couldNotStart)},
        {"WriteBegin", SimOp::Write, control("begin"), Arm::AtInstall, false, false, "{status}",
         failed(W + "firmware update: can't start: {problem}", couldNotStart),
         failed(W + "firmware update: can't start: {problem}", couldNotStart)},
        {"BeginNote", SimOp::Notify, note(receiving(0)), Arm::AtInstall, false, true, "",
         failed(W + "firmware update: no word from Kestrov for 20 s (Starting, 0 of 20000 bytes)", silence),
         droppedWhileSending},
        {"WriteData", SimOp::Write, dataAt(956), Arm::AtInstall, false, false, "{status}",
         failed(W + "firmware update: sending at 956: {problem}", sendingFailed),
         failed(W + "firmware update: sending at 956: {problem}", sendingFailed)},
        {"DataCompletes", SimOp::Write, dataAt(956), Arm::AtInstall, true, false, "{status}",
         failed(W + "firmware update: sending at {n}: {problem}", sendingFailed),
         failed(W + "firmware update: sending at {n}: {problem}", sendingFailed)},
        {"ProgressNote", SimOp::Notify, note(receiving(1195)), Arm::AtInstall, false, true, "",
         withLine(done, I + "firmware update: Kestrov is receiving"), droppedWhileSending},
        {"LastDataCompletes", SimOp::Write, dataAt(19837), Arm::AtInstall, true, false, "{status}",
         failed(W + "firmware update: sending: {problem}", sendingFailed),
         failed(W + "firmware update: sending: {problem}", sendingFailed)},
        {"LastProgressNote", SimOp::Notify, note(receiving(20000)), Arm::AtInstall, false, true, "",
         failed(W + "firmware update: no word from Kestrov for 20 s (Sending, 19120 of 20000 bytes)", silence),
         droppedWhileSending},
        {"WriteEnd", SimOp::Write, control("end"), Arm::AtInstall, false, false, "{status}",
         failed(W + "firmware update: end: {problem}", sendingFailed),
         failed(W + "firmware update: end: {problem}", sendingFailed)},
        {"VerifyingNote", SimOp::Notify, note(R"({"done":20000,"error":"","from":0,"state":"verifying"})"),
         Arm::AtInstall, false, true, "", withLine(done, I + "firmware update: installed, Kestrov restarts"),
         droppedWhileSending},
        {"RestartingNote", SimOp::Notify, note(R"({"done":20000,"error":"","from":0,"state":"restarting"})"),
         Arm::AtInstall, false, true, "", droppedWhileSending, droppedWhileSending},
        {"SubscribeAfterRestart",
         SimOp::Subscribe,
         {},
         Arm::WhenRestarting,
         false,
         false,
         "subscribe " + upper(uuid::update) + ": {status}",
         withLine(done, W + "can't open Kestrov's Update characteristic: {problem}"),
         withLine(done, W + "Kestrov link: read " + upper(uuid::status) + ": GattCommunicationStatus(1)")},
        {"ReadTargetAfterRestart",
         SimOp::Read,
         {},
         Arm::WhenRestarting,
         false,
         false,
         readUpdate,
         withLine(done, W + "can't open Kestrov's Update characteristic: {problem}"),
         withLine(done, W + "Kestrov link: read " + upper(uuid::status) + ": GattCommunicationStatus(1)")},
        {"ConfirmationRead",
         SimOp::Read,
         {},
         Arm::WhenConfirming,
         false,
         false,
         readUpdate,
         withLine(done, W + "firmware update: reading whether Kestrov confirmed it: {problem}"),
         withLine(done, W + "firmware update: reading whether Kestrov confirmed it: {problem}")},
        {"WriteAbort",
         SimOp::Write,
         control("abort"),
         Arm::ThenCancel,
         false,
         false,
         "{status}",
         {W + "firmware update: abort: {problem}", UpdateStage::Cancelled, std::nullopt},
         {W + "firmware update: abort: {problem}", UpdateStage::Cancelled, std::nullopt}},
    };
}

struct TransferCase {
    TransferStep step;
    std::optional<FailureKind> kind;  // none: the link drops
};

// A notification can only be lost or meet a drop, while other operations fail in four ways or meet
// a drop. Eleven operations and five notifications give 11 × 5 + 5 × 2 = 65 cases.
std::vector<TransferCase> transferMatrix() {
    std::vector<TransferCase> out;
    for (const TransferStep& step : transferSteps()) {
        if (step.notification) {
            // The failure only has to be present, because its absence means a drop. Its status
            // reaches no expected line: notification rows have an empty statusForm.
            out.push_back({step, FailureKind{"Lost", GattFailure::withStatus(0)}});
        } else {
            for (const FailureKind& kind : failureKinds()) out.push_back({step, kind});
        }
        out.push_back({step, std::nullopt});
    }
    return out;
}

// A line of the pattern: {n} stands for any number.
bool fits(const std::string& line, const std::string& pattern) {
    // The characters with a meaning in a regex are escaped, since log lines are full of brackets,
    // dots and parentheses.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    std::string expression;
    std::size_t from = 0;
    // Escapes the text before each {n} and puts a number pattern in its place, then skips the
    // three characters of {n}. "sending at {n}: x" thus accepts "sending at 1195: x" but not
    // "sending at : x". {problem} must be filled in before this, or its braces would be matched
    // literally.
    for (std::size_t at; (at = pattern.find("{n}", from)) != std::string::npos; from = at + 3)
        expression += std::regex_replace(pattern.substr(from, at - from), special, R"(\$&)") + "[0-9]+";
    expression += std::regex_replace(pattern.substr(from), special, R"(\$&)");
    return std::regex_match(line, std::regex(expression));
}

class UpdateFaultMatrix : public firmware::testing::UpdateLinkTest, public ::testing::WithParamInterface<TransferCase> {
protected:
    // Adds a fault that strikes once to the faults already set, so notifyInline stays on. It aims
    // at the Update characteristic, and a failure left empty makes the link drop.
    void arm(const TransferCase& c) {
        SimFaults faults = device->faults();
        sim::OnceFault once{c.step.op, std::string(uuid::update), c.step.matches, std::nullopt, c.step.atCompletion};
        if (c.kind) once.failure = c.kind->failure;
        faults.once = once;
        device->setFaults(faults);
    }
    // The simulator clears once when the fault strikes, so an empty value proves that it did.
    bool armedFaultHappened() { return !device->faults().once; }
    bool openedWholeWithUpdates() {
        auto state = kestrov.state();
        return state.connection == device::ConnectionState::Connected && state.updates &&
               kestrov.updateRequests().filled() && kestrov.settings().state == ble::SettingsLoadState::Ready;
    }

    // Drives on, bringing the device back whenever the link dropped and the
    // device is not restarting by itself.
    bool driveOn(const std::function<bool()>& condition) {
        return driveDevice(
            [&] {
                // A pending updater timer means the device is restarting and will return by
                // itself; reconnecting it then would cut the restart short. TimePoint::max() means
                // that no timer is pending.
                if (!device->connected() && updater->nextTimer() == TimePoint::max()) device->reconnect();
                return condition();
            },
            std::chrono::minutes(3));
    }
};

// Opens the link without a fault, arms one at the moment the row names, and drives the update to
// its final stage. It then checks the record and the log, and that a later connection offers
// updates again without touching the result.
TEST_P(UpdateFaultMatrix, EndsAsPrescribedAndTheLinkOpensAgain) {
    const TransferCase& c = GetParam();
    SimFaults strictInline;
    strictInline.notifyInline = true;  // a drop reaches the queue before the call returns: one order only
    startWithUpdates(true, strictInline);
    // The open itself subscribes to Update and reads it. Waiting until the settings are loaded
    // keeps those operations from using up the fault.
    ASSERT_TRUE(driveDevice([&] { return kestrov.settings().state == ble::SettingsLoadState::Ready; }));

    // The abort fault can be armed this early because its matcher lets every write but the abort
    // pass.
    if (c.step.arm == Arm::AtInstall || c.step.arm == Arm::ThenCancel) arm(c);
    install(firmware::testing::makeImage(20000));
    if (c.step.arm == Arm::ThenCancel) {
        // Some bytes must have arrived first, so that the cancel meets a running transfer and has
        // something to abort.
        ASSERT_TRUE(driveOn([&] { return record().done > 0; }));
        cancel();
    }
    if (c.step.arm == Arm::WhenRestarting) {
        // Armed only now, the fault skips the subscription and reads before the restart and
        // strikes those of the next connection.
        ASSERT_TRUE(driveOn([&] { return stage() == UpdateStage::Restarting; }));
        arm(c);
    }
    if (c.step.arm == Arm::WhenConfirming) {
        // From this stage on, the next read of Update is the one that asks whether the new
        // firmware was confirmed.
        ASSERT_TRUE(driveOn([&] { return stage() == UpdateStage::Confirming; }));
        arm(c);
    }

    const Outcome& expected = c.kind ? c.step.failed : c.step.dropped;
    const bool status = !c.kind || c.kind->failure.kind == GattFailure::Kind::Status;
    // A drop is reported as a GATT status too, so it goes through statusForm. WriteData with a
    // drop gives "sending at 956: GattCommunicationStatus(1)".
    const std::string failure = c.kind ? c.kind->failure.describe() : "GattCommunicationStatus(1)";
    const std::string problem = status ? replaced(c.step.statusForm, "{status}", failure) : failure;
    const std::string line = replaced(expected.line, "{problem}", problem);

    ASSERT_TRUE(driveOn([&] { return stage() == expected.stage; })) << "stage now " << int(stage());
    // Without this, a matcher that fits nothing would let the rows that expect Done pass untested.
    EXPECT_TRUE(armedFaultHappened());
    EXPECT_EQ(record().error, expected.error);
    // Taken once, because begin and end must come from the same list.
    auto lines = logs.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return fits(l, line); }))
        << "no line: " << line;
    if (expected.stage == UpdateStage::Done) {
        // Rows built with withLine look for another line, so the closing line of a finished update
        // is checked here.
        EXPECT_TRUE(logged(firmware::testing::IB + "firmware update done: Kestrov runs 0.11"));
    }

    // Not stuck: the thread still waits on the clock, and the link opens
    // again with every capability.
    ASSERT_TRUE(caughtUp());
    ASSERT_TRUE(driveOn([&] { return connection() == device::ConnectionState::Connected; }));
    // A link that opened without updates gets them only at its next connection. No reconnect call
    // is needed after the drop, since driveOn brings the device back.
    if (!kestrov.state().updates) {
        device->disconnect();
        ASSERT_TRUE(driveOn([&] { return connection() != device::ConnectionState::Connected; }));
    }
    ASSERT_TRUE(driveOn([&] { return openedWholeWithUpdates(); }));
    EXPECT_EQ(stage(), expected.stage) << "the final stage stays";
}

// Gives names such as BeginNote_Lost and WriteEnd_LinkDrops; an empty kind stands for the drop.
std::string transferCaseName(const ::testing::TestParamInfo<TransferCase>& info) {
    return info.param.step.name + "_" + (info.param.kind ? info.param.kind->name : std::string("LinkDrops"));
}

INSTANTIATE_TEST_SUITE_P(EveryTransferStep, UpdateFaultMatrix, ::testing::ValuesIn(transferMatrix()), transferCaseName);

}  // namespace
}  // namespace kc::testing
