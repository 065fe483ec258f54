#pragma once
#include "ports/thread_starter.h"

namespace kc::platform::linux_desktop {

// Threads named as the system's tools show them (top -H, /proc/<pid>/task).
class NamedThreadStarter final : public ports::ThreadStarter {
public:
    Result<std::thread> start(const std::string& name, std::function<void()> body) override;
};

}  // namespace kc::platform::linux_desktop
