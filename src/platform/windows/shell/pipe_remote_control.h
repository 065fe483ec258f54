#pragma once
// Serves the command line on a named pipe that only this user can open, in
// this session: one thread takes the connections, one more per connection.
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "ports/remote_control.h"
#include "ports/task_runner.h"

namespace kc::platform::windows_desktop {

class PipeRemoteControl final : public ports::RemoteControl {
public:
    // Serves until the process ends: its threads are never stopped, so it
    // must outlive them (the app never destroys it).
    explicit PipeRemoteControl(ports::TaskRunner& runner) : runner_(runner) {}
    Status serve(ports::RemoteHandlers handlers) override;
    void statusChanged(const ports::AppStatus& status) override;

private:
    Result<HANDLE> newInstance(bool first) const;
    void acceptLoop(HANDLE pipe);
    void answer(HANDLE pipe);
    ports::AppStatus statusOnMain();
    void watch(HANDLE pipe);

    ports::TaskRunner& runner_;
    ports::RemoteHandlers handlers_;
    std::wstring sid_;
    std::wstring name_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<ports::AppStatus> latest_;  // guarded by mutex_
    std::uint64_t version_ = 0;               // guarded by mutex_
};

}  // namespace kc::platform::windows_desktop
