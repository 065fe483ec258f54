#pragma once
// The command line's side of com.kestrov.Companion1: it never starts a copy,
// and a name nobody owns means none runs.
#include "ports/remote_control.h"

namespace kc::platform::linux_desktop {

class DBusRemoteClient final : public ports::RemoteClient {
public:
    ports::RemoteAnswer status() override;
    ports::RemoteAnswer send(ports::RemoteCommand command) override;
    ports::RemoteAnswer watch(const std::function<void(const ports::AppStatus&)>& onStatus) override;
};

}  // namespace kc::platform::linux_desktop
