#pragma once
#include "bridge/worker_pool.h"
#include "ports/task_runner.h"

namespace kc::platform::linux_desktop {

// Main-thread tasks go through the GLib main loop (at once when already on
// it); worker tasks to a small pool.
class GtkTaskRunner final : public ports::TaskRunner {
public:
    GtkTaskRunner() : workers_(3) {}
    void runOnMain(std::function<void()> task) override;
    void runOnWorker(std::function<void()> task) override { workers_.post(std::move(task)); }

private:
    bridge::WorkerPool workers_;
};

}  // namespace kc::platform::linux_desktop
