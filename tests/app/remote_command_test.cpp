/*
 * Follows a remote command from its arguments to its printed result, and an AppStatus from the
 * device state and settings it is made of. readCommandLine turns the arguments into a
 * RemoteRequest, runRemote passes that to a RemoteClient, and the answer decides the output, the
 * error text and the exit status. FakeClient stands in for the running copy with answers set
 * beforehand, so a test fills it first and then calls run. The last test needs no client and
 * checks appStatus alone.
 */
#include "app/remote_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "app/app_status.h"
#include "app/command_line.h"

namespace kc::app {
namespace {

using ports::AppStatus;
using ports::RemoteAnswer;
using ports::RemoteCommand;

TEST(RemoteCommandLine, ReadsTheCommandsForTheRunningCopy) {
    struct Case {
        std::vector<std::string> args;
        RemoteRequest::Kind kind;
        bool json, watch, on;
    } cases[] = {
        {{"status"}, RemoteRequest::Kind::Status, false, false, false},
        {{"status", "--json"}, RemoteRequest::Kind::Status, true, false, false},
        {{"status", "--watch", "--json"}, RemoteRequest::Kind::Status, true, true, false},
        {{"key-clicks", "on"}, RemoteRequest::Kind::KeyClicks, false, false, true},
        {{"key-clicks", "off"}, RemoteRequest::Kind::KeyClicks, false, false, false},
        {{"show"}, RemoteRequest::Kind::Show, false, false, false},
        {{"quit"}, RemoteRequest::Kind::Quit, false, false, false},
    };
    for (const auto& c : cases) {
        Launch launch = readCommandLine(c.args);
        // The remote fields are worth comparing only for a Remote launch, so a wrong action stops
        // the test here.
        ASSERT_EQ(launch.action, LaunchAction::Remote) << c.args.front();
        EXPECT_EQ(launch.remote.kind, c.kind);
        EXPECT_EQ(launch.remote.json, c.json);
        EXPECT_EQ(launch.remote.watch, c.watch);
        EXPECT_EQ(launch.remote.on, c.on);
    }
    // Only as the first argument: elsewhere it is an argument the app doesn't take.
    EXPECT_EQ(readCommandLine({"--simulate", "status"}).action, LaunchAction::Refuse);
    // --help after a command word still takes over, so the status command is not run.
    EXPECT_EQ(readCommandLine({"status", "--help"}).action, LaunchAction::ShowHelp);
}

// Answers from its public fields instead of a running copy: status() and send() return answer,
// watch() returns ended. A test must set the field that belongs to the call it exercises.
class FakeClient final : public ports::RemoteClient {
public:
    RemoteAnswer status() override { return answer; }
    RemoteAnswer send(RemoteCommand command) override {
        sent.push_back(command);
        return answer;
    }
    // Replays the changes in order on the caller's thread and then returns at once, so a watch
    // ends here instead of waiting for a real copy to quit.
    RemoteAnswer watch(const std::function<void(const AppStatus&)>& onStatus) override {
        for (const AppStatus& status : changes) onStatus(status);
        return ended;
    }
    RemoteAnswer answer;
    std::vector<AppStatus> changes;
    RemoteAnswer ended{RemoteAnswer::Kind::NotRunning, {}, ""};
    std::vector<RemoteCommand> sent;
};

AppStatus connected() {
    return {.connection = "connected",
            .battery = 87,
            .charging = false,
            .state = "ready",
            .firmware = "1.4.0",
            .keyClicks = true,
            .feedback = true,
            .lastEvent = "voice: scroll down"};
}

struct Printed {
    int status;
    std::string out;
    std::string err;
};

Printed run(const RemoteRequest& request, FakeClient& client) {
    std::ostringstream out, err;
    int status = runRemote(request, client, out, err);
    return {status, out.str(), err.str()};
}

TEST(RemoteCommand, StatusAsLinesAndAsJson) {
    FakeClient client;
    client.answer = {RemoteAnswer::Kind::Done, connected(), ""};
    Printed lines = run({}, client);
    EXPECT_EQ(lines.status, 0);
    EXPECT_EQ(lines.out,
              "Kestrov: connected\nBattery: 87 %\nState: ready\nFirmware: 1.4.0\nKey clicks: on\n"
              "On-screen feedback: on\nLast command: voice: scroll down\n");
    Printed json = run({.json = true}, client);
    EXPECT_EQ(json.out, R"({"connection":"connected","battery":87,"state":"ready","firmware":"1.4.0","keyClicks":true,)"
                        R"("feedback":true,"lastEvent":"voice: scroll down"})"
                        "\n");
}

TEST(RemoteCommand, UnknownValuesAreNullOrLeftOut) {
    FakeClient client;
    client.answer = {RemoteAnswer::Kind::Done, AppStatus{}, ""};
    // An empty AppStatus has the connection searching, which the lines word as not connected while
    // the JSON keeps the raw value. The lines drop the unknown battery, state, firmware and last
    // command; the JSON keeps their keys with null, so its set of keys matches the filled case.
    EXPECT_EQ(run({}, client).out, "Kestrov: not connected\nKey clicks: off\nOn-screen feedback: off\n");
    EXPECT_EQ(run({.json = true}, client).out,
              R"({"connection":"searching","battery":null,"state":null,"firmware":null,"keyClicks":false,)"
              R"("feedback":false,"lastEvent":null})"
              "\n");
}

TEST(RemoteCommand, NoCopyIsStatusThreeWithOneLineAndAFailureIsOne) {
    // The three requests exercise status(), send() and watch() of the client in turn. The first
    // two get NotRunning from answer, the third from the default of ended.
    for (const RemoteRequest& request :
         {RemoteRequest{}, RemoteRequest{.kind = RemoteRequest::Kind::Quit}, RemoteRequest{.watch = true}}) {
        FakeClient client;
        client.answer = {RemoteAnswer::Kind::NotRunning, {}, ""};
        Printed none = run(request, client);
        EXPECT_EQ(none.status, kNotRunningStatus);
        EXPECT_EQ(none.out, "");
        EXPECT_EQ(none.err, "Kestrov Companion isn't running.\n");
    }
    FakeClient client;
    client.answer = {RemoteAnswer::Kind::Failed, {}, "Timeout was reached"};
    Printed failed = run({.kind = RemoteRequest::Kind::Show}, client);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "kestrov-companion: can't reach the running Kestrov Companion: Timeout was reached\n");
}

TEST(RemoteCommand, WatchPrintsALineAChangeUntilTheCopyQuits) {
    FakeClient client;
    AppStatus charging = connected();
    charging.charging = true;
    // Three statuses give three lines. The second and third differ only in charging, which adds
    // one word after the battery level.
    client.changes = {AppStatus{}, connected(), charging};
    Printed watched = run({.watch = true}, client);
    EXPECT_EQ(watched.out,
              "Kestrov not connected; key clicks off\n"
              "Kestrov connected, 87 %, ready; key clicks on\n"
              "Kestrov connected, 87 %, charging, ready; key clicks on\n");
    // The exit status comes from ended, after the lines are already printed.
    EXPECT_EQ(watched.status, kNotRunningStatus);
}

TEST(RemoteCommand, CommandsAreSentAsAsked) {
    FakeClient client;
    for (const RemoteRequest& request :
         {RemoteRequest{.kind = RemoteRequest::Kind::KeyClicks, .on = true},
          RemoteRequest{.kind = RemoteRequest::Kind::KeyClicks, .on = false},
          RemoteRequest{.kind = RemoteRequest::Kind::Show}, RemoteRequest{.kind = RemoteRequest::Kind::Quit}})
        EXPECT_EQ(run(request, client).status, 0);
    // One client serves the four runs, so sent holds them in order, and the on flag alone has
    // picked between the two key-clicks commands.
    EXPECT_THAT(client.sent, ::testing::ElementsAre(RemoteCommand::KeyClicksOn, RemoteCommand::KeyClicksOff,
                                                    RemoteCommand::Show, RemoteCommand::Quit));
}

TEST(AppStatus, FromTheDeviceAndTheSettings) {
    device::DeviceState device;
    device.connection = device::ConnectionState::Connected;
    device.info = device::Info{1, "1.4.0", "K-1"};
    // A battery of -1 stands for no measurement and must become an empty optional, not a number to
    // print.
    device.status = device::Status{-1, false, "sleeping", "head", "on", false, false};
    device.lastEvent = device::DeviceEvent{3, "gesture", std::nullopt, "nod"};
    settings::Settings settings;
    settings.feedback = false;
    AppStatus status = appStatus(device, settings);
    EXPECT_EQ(status.connection, "connected");
    EXPECT_EQ(status.battery, std::nullopt);  // not measured yet
    EXPECT_EQ(status.state, "sleeping");
    EXPECT_EQ(status.firmware, "1.4.0");
    EXPECT_EQ(status.lastEvent, "gesture: nod");
    EXPECT_FALSE(status.feedback);
    // A text that is present but empty counts as none: the result is voice, without the colon and
    // detail that gesture: nod has.
    device.lastEvent = device::DeviceEvent{4, "voice", std::string(""), std::nullopt};
    EXPECT_EQ(appStatus(device, settings).lastEvent, "voice");
}

}  // namespace
}  // namespace kc::app
