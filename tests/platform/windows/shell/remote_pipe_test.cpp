// The command line's pipe under wine: its lines, its access list, and the
// running copy's answers to the command line's client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/windows/shell/pipe_remote_client.h"
#include "platform/windows/shell/pipe_remote_control.h"
#include "platform/windows/shell/remote_pipe.h"

// after windows.h
#include <aclapi.h>
#include <sddl.h>

namespace kc::platform::windows_desktop {
namespace {

using ports::AppStatus;
using ports::RemoteAnswer;
using ports::RemoteCommand;

// What the test server answers with, too. The last event holds a tab and a line break on purpose,
// since those characters part the fields and end the line.
AppStatus sample() {
    return {.connection = "connected",
            .battery = 42,
            .charging = true,
            .state = "ready",
            .firmware = "1.4.0",
            .keyClicks = true,
            .feedback = false,
            .lastEvent = "voice: open\tmail\r\nnow"};
}

TEST(RemotePipeLines, StatusRoundTripsWithTabsAndBreaksFlattened) {
    std::optional<AppStatus> read = readStatusWireLine(statusWireLine(sample()));
    ASSERT_TRUE(read);
    AppStatus expected = sample();
    // Each character becomes one space: the tab gives one, and the carriage return and line feed
    // give the two before "now".
    expected.lastEvent = "voice: open mail  now";
    EXPECT_EQ(*read, expected);
    // A status with nothing filled in must also come back equal.
    AppStatus unknown;
    EXPECT_EQ(readStatusWireLine(statusWireLine(unknown)), unknown);
    // A line has exactly eight fields parted by tabs. Refused here are an empty line, one with two
    // fields, "x" as the battery, 2 as the charging flag, and a ninth field at the end.
    for (const char* bad : {"", "connected\t42", "connected\tx\t0\t\t\t0\t0\t", "connected\t1\t2\t\t\t0\t0\t",
                            "a\t1\t0\t\t\t0\t0\t\textra"})
        EXPECT_EQ(readStatusWireLine(bad), std::nullopt) << bad;
}

TEST(RemotePipeLines, OnlyTheKnownRequestsAreTaken) {
    for (PipeRequest request : {PipeRequest::Status, PipeRequest::Watch, PipeRequest::KeyClicksOn,
                                PipeRequest::KeyClicksOff, PipeRequest::Show, PipeRequest::Quit})
        EXPECT_EQ(readPipeRequest(pipeRequestLine(request)), request);
    // The two mappings must undo each other for every command listed, or a client would ask for
    // one thing and the app do another.
    for (RemoteCommand command :
         {RemoteCommand::KeyClicksOn, RemoteCommand::KeyClicksOff, RemoteCommand::Show, RemoteCommand::Quit})
        EXPECT_EQ(commandFor(requestFor(command)), command);
    // These two ask for data instead of an action, so they have no command.
    EXPECT_EQ(commandFor(PipeRequest::Status), std::nullopt);
    EXPECT_EQ(commandFor(PipeRequest::Watch), std::nullopt);
    // The match is exact: upper case, a trailing space, or a missing or unknown on/off word is
    // enough to be refused.
    for (const char* other : {"", "STATUS", "status ", "key-clicks", "key-clicks maybe", "run calc.exe"})
        EXPECT_EQ(readPipeRequest(other), std::nullopt) << other;
}

// Before any server runs in this program.
TEST(RemotePipeClient, WithoutARunningCopyItSaysSoAtOnce) {
    // GoogleTest runs the tests of a file in the order they stand unless told to shuffle, so this
    // one has to stay above RemotePipeTest, whose server never stops once started.
    PipeRemoteClient client;
    EXPECT_EQ(client.status().kind, RemoteAnswer::Kind::NotRunning);
    EXPECT_EQ(client.send(RemoteCommand::Quit).kind, RemoteAnswer::Kind::NotRunning);
    EXPECT_EQ(client.watch([](const AppStatus&) {}).kind, RemoteAnswer::Kind::NotRunning);
}

// One server for the whole program, as in the app: it serves until the process ends.
class RemotePipeTest : public ::testing::Test {
protected:
    // The runner comes before the server because the server is built from it. The mutex guards
    // commands, which the server's callback fills while a test may read it.
    struct Served {
        ports::InlineTaskRunner runner;
        PipeRemoteControl server{runner};
        std::mutex mutex;
        std::vector<RemoteCommand> commands;
    };
    static void SetUpTestSuite() {
        // Keeps the one server if the suite is set up again in the same process.
        if (served) return;
        served = new Served;  // NOLINT(cppcoreguidelines-owning-memory): never destroyed, as the app's
        Status started = served->server.serve({.status = [] { return sample(); },
                                               .command =
                                                   [](RemoteCommand command) {
                                                       std::lock_guard lock(served->mutex);
                                                       served->commands.push_back(command);
                                                   }});
        ASSERT_TRUE(started) << started.error().message;
    }
    // Hands out a copy made under the lock, so the caller can compare it without holding the
    // mutex.
    static std::vector<RemoteCommand> commands() {
        std::lock_guard lock(served->mutex);
        return served->commands;
    }
    // Builds the name from this user's SID and this process's session, so that CreateFileW below
    // reaches the pipe the server listens on.
    std::wstring pipeName() {
        DWORD session = 0;
        ProcessIdToSessionId(GetCurrentProcessId(), &session);
        return remotePipeName(*ownUserSid(), session);
    }
    static inline Served* served = nullptr;
};

TEST_F(RemotePipeTest, AnswersTheStatusAndTakesTheCommands) {
    PipeRemoteClient client;
    RemoteAnswer answer = client.status();
    ASSERT_EQ(answer.kind, RemoteAnswer::Kind::Done) << answer.problem;
    EXPECT_EQ(answer.status.battery, 42);
    EXPECT_EQ(answer.status.firmware, "1.4.0");
    for (RemoteCommand command : {RemoteCommand::KeyClicksOn, RemoteCommand::Show, RemoteCommand::KeyClicksOff})
        EXPECT_EQ(client.send(command).kind, RemoteAnswer::Kind::Done);
    // The list is read without waiting, so a command must have reached the callback by the time
    // its client gets Done. It is never cleared either: another test that sends commands to this
    // server would change what is found here.
    EXPECT_THAT(commands(),
                ::testing::ElementsAre(RemoteCommand::KeyClicksOn, RemoteCommand::Show, RemoteCommand::KeyClicksOff));
}

TEST_F(RemotePipeTest, ThePipeAdmitsOnlyThisUser) {
    // READ_CONTROL is the right needed to read the access list back from the handle.
    HANDLE pipe = CreateFileW(pipeName().c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    // Its answer thread waits for a request: a wrong one ends it whatever the checks below find.
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(pipe, "nothing\n", 8, &written, nullptr));
    // The list points into the descriptor's memory, so only the descriptor is freed, and only
    // after the last look at the entry.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor),
              ERROR_SUCCESS);
    // A null list would let everyone in, which is the opposite of an empty one.
    ASSERT_NE(dacl, nullptr);
    // One entry, allowing this user: Windows refuses whoever no entry allows, so no separate deny
    // entry is needed.
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    wchar_t* sid = nullptr;
    // The SID is stored inside the entry, starting at SidStart, so the address of that field
    // serves as the SID pointer.
    ASSERT_TRUE(ConvertSidToStringSidW(&allowed->SidStart, &sid));
    EXPECT_EQ(std::wstring(sid), *ownUserSid());
    LocalFree(sid);
    LocalFree(descriptor);
    CloseHandle(pipe);
}

}  // namespace
}  // namespace kc::platform::windows_desktop
