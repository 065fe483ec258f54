#include "platform/windows/shell/pipe_remote_control.h"

// after windows.h
#include <sddl.h>

#include <future>
#include <thread>

#include "log/log.h"
#include "platform/windows/error_codes.h"
#include "platform/windows/shell/pipe_lines.h"
#include "platform/windows/shell/remote_pipe.h"

namespace kc::platform::windows_desktop {

namespace {

constexpr DWORD kPipeBuffer = 16 * 1024;

// Closed, not disconnected: what was written stays for the far end to read,
// and a far end that never reads holds nothing of ours.
void closePipe(HANDLE pipe) { CloseHandle(pipe); }

}  // namespace

Result<HANDLE> PipeRemoteControl::newInstance(bool first) const {
    // Only this user, protected from inherited entries.
    std::wstring sddl = L"D:P(A;;GA;;;" + sid_ + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return win32Error(GetLastError(), "making the pipe's access list");
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // The first instance is ours or none: a pipe someone else made under this name is refused.
    DWORD openMode = PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    HANDLE pipe = CreateNamedPipeW(name_.c_str(), openMode,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                   PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, &attributes);
    DWORD code = GetLastError();
    LocalFree(descriptor);
    if (pipe == INVALID_HANDLE_VALUE) return win32Error(code, "making the pipe");
    return pipe;
}

Status PipeRemoteControl::serve(ports::RemoteHandlers handlers) {
    handlers_ = std::move(handlers);
    Result<std::wstring> sid = ownUserSid();
    if (!sid) return sid.error();
    sid_ = *sid;
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    name_ = remotePipeName(sid_, session);
    Result<HANDLE> first = newInstance(true);
    if (!first) return first.error();
    {
        std::lock_guard lock(mutex_);
        latest_ = handlers_.status();
    }
    std::thread([this, pipe = *first] { acceptLoop(pipe); }).detach();
    return success();
}

void PipeRemoteControl::statusChanged(const ports::AppStatus& status) {
    {
        std::lock_guard lock(mutex_);
        if (latest_ == status) return;
        latest_ = status;
        ++version_;
    }
    changed_.notify_all();
}

void PipeRemoteControl::acceptLoop(HANDLE pipe) {
    for (;;) {
        const bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
        // The next instance comes before this one can close: a name without
        // any would tell the next command that no copy runs.
        Result<HANDLE> next = newInstance(false);
        if (connected) {
            std::thread([this, pipe] { answer(pipe); }).detach();
        } else {
            CloseHandle(pipe);
        }
        if (!next) {
            log::warn(log::target::app, "can't take commands from the command line: " + next.error().message);
            return;
        }
        pipe = *next;
    }
}

ports::AppStatus PipeRemoteControl::statusOnMain() {
    auto answer = std::make_shared<std::promise<ports::AppStatus>>();
    std::future<ports::AppStatus> status = answer->get_future();
    runner_.runOnMain([this, answer] { answer->set_value(handlers_.status()); });
    return status.get();
}

void PipeRemoteControl::answer(HANDLE pipe) {
    PipeLines lines(pipe);
    // The access list admits only this user; the far end is asked all the same.
    ULONG client = 0;
    std::optional<std::string> line;
    if (GetNamedPipeClientProcessId(pipe, &client) && processRunsAs(client, sid_)) line = lines.read();
    std::optional<PipeRequest> request = line ? readPipeRequest(*line) : std::nullopt;
    if (!request) {
        if (line) lines.write("refused");
        closePipe(pipe);
        return;
    }
    if (*request == PipeRequest::Status) {
        lines.write(statusWireLine(statusOnMain()));
    } else if (*request == PipeRequest::Watch) {
        watch(pipe);
    } else if (ports::RemoteCommand command = *commandFor(*request); command == ports::RemoteCommand::Quit) {
        // Answered first: quitting ends the process before a later answer could go.
        lines.write("ok");
        FlushFileBuffers(pipe);
        log::info(log::target::app, "quit from the command line");
        runner_.runOnMain([this, command] { handlers_.command(command); });
    } else {
        // Answered once done, so a status asked next shows the change.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        runner_.runOnMain([this, command, done] {
            handlers_.command(command);
            done->set_value();
        });
        finished.wait();
        lines.write("ok");
    }
    closePipe(pipe);
}

void PipeRemoteControl::watch(HANDLE pipe) {
    PipeLines lines(pipe);
    std::uint64_t seen = 0;
    {
        std::lock_guard lock(mutex_);
        seen = version_;
    }
    // Read after the version, so a change between the two is sent next.
    ports::AppStatus sent = statusOnMain();
    if (!lines.write(statusWireLine(sent))) return;
    for (;;) {
        ports::AppStatus now;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return version_ != seen; });
            seen = version_;
            now = *latest_;
        }
        if (now == sent) continue;
        // A watcher that went away ends here, at the first change after it left.
        if (!lines.write(statusWireLine(now))) return;
        sent = now;
    }
}

}  // namespace kc::platform::windows_desktop
