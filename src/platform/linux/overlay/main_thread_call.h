#pragma once
// Hands work from another thread to GTK's main loop. GDK may only be used
// there, while the feedback thread must know where the pointer is.
#include <functional>
#include <memory>

namespace kc::platform::linux_desktop {

struct MainThreadShared;

class MainThreadCalls {
public:
    MainThreadCalls();
    // Runs `task` on the main loop and waits for it; false when closed
    // before it ran, after which the task never runs.
    bool call(std::function<void()> task);
    // Queues `task` without waiting.
    void post(std::function<void()> task);
    // Releases every waiting caller; later tasks are dropped. Any thread.
    void close();

private:
    std::shared_ptr<MainThreadShared> shared_;
};

}  // namespace kc::platform::linux_desktop
