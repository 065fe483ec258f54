#pragma once
// The command line's side of the pipe: a missing pipe means no copy runs, and
// a pipe whose server isn't this user's is never spoken to.
#include "ports/remote_control.h"

namespace kc::platform::windows_desktop {

class PipeRemoteClient final : public ports::RemoteClient {
public:
    ports::RemoteAnswer status() override;
    ports::RemoteAnswer send(ports::RemoteCommand command) override;
    ports::RemoteAnswer watch(const std::function<void(const ports::AppStatus&)>& onStatus) override;
};

}  // namespace kc::platform::windows_desktop
