// The device link under every fault the radio and the device can produce:
// each GATT operation of opening the link, loading the settings and the
// connection loop fails once with each kind of failure, or the link drops
// right there. Each case checks the state and the log line the user gets,
// and that the link thread is not stuck: the link opens again afterwards.
#include <gtest/gtest.h>

#include "ble/link_fixture.h"
#include "firmware/update_transfer.h"
#include "sim/simulated_updater.h"

namespace kc::testing {
namespace {

using platform::GattFailure;
using sim::SimFaults;
using sim::SimOp;
namespace uuid = ble::link::uuid;

struct FailureKind {
    std::string name;
    GattFailure failure;
};

const std::vector<FailureKind>& failureKinds() {
    static const std::vector<FailureKind> kinds = {
        {"unreachable", GattFailure::withStatus(platform::gatt_status::unreachable)},
        {"protocolError", GattFailure::withStatus(platform::gatt_status::protocolError)},
        {"accessDenied", GattFailure::withStatus(platform::gatt_status::accessDenied)},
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

std::string upper(std::string_view uuid) { return ble::link::displayUuid(uuid); }

std::vector<Step> steps() {
    const std::string W = "[WARN][kestrov_companion_lib::ble::winrt] ";
    const std::string I = "[INFO][kestrov_companion_lib::ble::winrt] ";
    const std::string name = "Kestrov (simulated)";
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

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    if (auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

class LinkFaultFixture : public LinkTest {
protected:
    firmware::UpdateTransfer transfer{clock, kestrov.updateState()};
    std::shared_ptr<sim::SimulatedUpdater> updater;

    void startWithUpdates(const SimFaults& faults = {}) {
        device = addKestrov();
        updater = sim::attachSimulatedUpdater(clock, device);
        device->setFaults(faults);
        link = std::make_unique<ble::link::DeviceLink>(
            ble::link::LinkParts{kestrov, central, clock, &feedback, &transfer});
        ASSERT_TRUE(link->start());
    }

    bool hasLine(const std::string& line) {
        for (const auto& l : logs.lines())
            if (l == line) return true;
        return false;
    }

    // Fully open again: every capability, the settings loaded.
    bool openedWhole() {
        auto state = kestrov.state();
        return state.connection == ble::ConnectionState::Connected && state.commands && state.updates &&
               kestrov.settings().state == ble::SettingsLoadState::Ready && device->notifying(std::string(uuid::event));
    }

    // The thread is not stuck: once the fault is gone it opens the link again.
    void expectReopens() {
        device->setFaults({});
        if (!device->connected()) device->reconnect();
        if (kestrov.state().connection == ble::ConnectionState::Connected) {
            // A link that opened without a capability gets it at the next connection.
            device->disconnect();
            ASSERT_TRUE(driveUntil([&] { return connection() != ble::ConnectionState::Connected; }));
            device->reconnect();
        }
        ASSERT_TRUE(driveUntil([&] { return openedWhole(); })) << "the link did not open again";
    }
};

struct MatrixCase {
    Step step;
    FailureKind kind;
    bool drop = false;  // the link drops during the operation instead
};

std::string caseName(const ::testing::TestParamInfo<MatrixCase>& info) {
    return info.param.step.name + "_" + (info.param.drop ? std::string("LinkDrops") : info.param.kind.name);
}

std::vector<MatrixCase> matrix() {
    std::vector<MatrixCase> out;
    for (const Step& step : steps()) {
        for (const FailureKind& kind : failureKinds()) out.push_back({step, kind, false});
        out.push_back({step, failureKinds().front(), true});
    }
    return out;
}

class OpenFaultMatrix : public LinkFaultFixture, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(OpenFaultMatrix, GivesThePrescribedStateAndLineThenOpensAgain) {
    const MatrixCase& c = GetParam();
    SimFaults faults;
    if (c.drop) {
        faults.dropAt = std::make_pair(c.step.op, c.step.uuid);
    } else {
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
        ASSERT_TRUE(driveUntil([&] { return connection() == ble::ConnectionState::Searching; }));
    } else {
        const bool status = c.kind.failure.kind == GattFailure::Kind::Status;
        const std::string problem =
            status ? replaced(c.step.statusForm, "{status}", c.kind.failure.describe()) : c.kind.failure.describe();
        const std::string line = replaced(c.step.line, "{problem}", problem);
        ASSERT_TRUE(driveUntil([&] { return hasLine(line); })) << "no line: " << line;
        switch (c.step.after) {
            case After::LinkFails:
                EXPECT_NE(connection(), ble::ConnectionState::Connected);
                EXPECT_FALSE(kestrov.keyClicks().filled() || kestrov.settingsChanges().filled());
                break;
            case After::Connected:
                ASSERT_TRUE(driveUntil([&] { return connection() == ble::ConnectionState::Connected; }));
                break;
            case After::SettingsFailed:
                ASSERT_TRUE(driveUntil([&] { return kestrov.settings().state == ble::SettingsLoadState::Failed; }));
                EXPECT_EQ(connection(), ble::ConnectionState::Connected);
                EXPECT_TRUE(kestrov.settings().items.empty());
                break;
        }
    }
    expectReopens();
}

INSTANTIATE_TEST_SUITE_P(EveryStep, OpenFaultMatrix, ::testing::ValuesIn(matrix()), caseName);

}  // namespace
}  // namespace kc::testing
