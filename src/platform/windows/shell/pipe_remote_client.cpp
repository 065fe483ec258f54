#include "platform/windows/shell/pipe_remote_client.h"

#include <windows.h>

#include <variant>

#include "platform/windows/shell/pipe_lines.h"
#include "platform/windows/shell/remote_pipe.h"
#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

namespace {

using ports::RemoteAnswer;

constexpr DWORD kBusyWaitMs = 2000;

RemoteAnswer failed(std::string problem) { return {RemoteAnswer::Kind::Failed, {}, std::move(problem)}; }
RemoteAnswer notRunning() { return {RemoteAnswer::Kind::NotRunning, {}, ""}; }

class Connection {
public:
    ~Connection() {
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    }
    // Nothing when connected; else the answer to give.
    std::optional<RemoteAnswer> open(PipeRequest request) {
        Result<std::wstring> sid = ownUserSid();
        if (!sid) return failed(sid.error().message);
        DWORD session = 0;
        ProcessIdToSessionId(GetCurrentProcessId(), &session);
        std::wstring name = remotePipeName(*sid, session);
        for (int attempt = 0; attempt < 3 && pipe_ == INVALID_HANDLE_VALUE; ++attempt) {
            // Identification only: the far end may learn who asks, never act as us.
            pipe_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
            if (pipe_ != INVALID_HANDLE_VALUE) break;
            DWORD code = GetLastError();
            if (code == ERROR_FILE_NOT_FOUND) return notRunning();
            if (code != ERROR_PIPE_BUSY) return failed(systemErrorText(code));
            WaitNamedPipeW(name.c_str(), kBusyWaitMs);
        }
        if (pipe_ == INVALID_HANDLE_VALUE) return failed("the running copy is busy");
        ULONG server = 0;
        if (!GetNamedPipeServerProcessId(pipe_, &server) || !processRunsAs(server, *sid))
            return failed("the pipe doesn't belong to this user's Kestrov Companion");
        lines_.emplace(pipe_);
        if (!lines_->write(pipeRequestLine(request))) return notRunning();
        return std::nullopt;
    }
    PipeLines& lines() { return *lines_; }

private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    std::optional<PipeLines> lines_;
};

}  // namespace

RemoteAnswer PipeRemoteClient::status() {
    Connection connection;
    if (auto early = connection.open(PipeRequest::Status)) return *early;
    std::optional<std::string> line = connection.lines().read();
    if (!line) return notRunning();
    std::optional<ports::AppStatus> status = readStatusWireLine(*line);
    if (!status) return failed("an answer it doesn't understand");
    return {RemoteAnswer::Kind::Done, *status, ""};
}

RemoteAnswer PipeRemoteClient::send(ports::RemoteCommand command) {
    Connection connection;
    if (auto early = connection.open(requestFor(command))) return *early;
    std::optional<std::string> line = connection.lines().read();
    if (!line) return notRunning();
    if (*line != "ok") return failed("the command was refused");
    return {RemoteAnswer::Kind::Done, {}, ""};
}

RemoteAnswer PipeRemoteClient::watch(const std::function<void(const ports::AppStatus&)>& onStatus) {
    Connection connection;
    if (auto early = connection.open(PipeRequest::Watch)) return *early;
    while (std::optional<std::string> line = connection.lines().read()) {
        std::optional<ports::AppStatus> status = readStatusWireLine(*line);
        if (!status) return failed("an answer it doesn't understand");
        onStatus(*status);
    }
    return notRunning();
}

}  // namespace kc::platform::windows_desktop
