#pragma once
// Hands work to the GLib main loop from any thread (GTK and GDK may only be
// used there), and to a few workers that may wait.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "bridge/worker_pool.h"
#include "ports/task_runner.h"

namespace kc::platform::linux_desktop {

struct MainLoopQueue;

class GlibTaskRunner final : public ports::TaskRunner {
public:
    explicit GlibTaskRunner(std::size_t workers = 3);

    // At once when already on the main loop's thread, else queued.
    void runOnMain(std::function<void()> task) override;
    // The workers start with the first task, so a runner that only reaches
    // the main loop holds no threads.
    void runOnWorker(std::function<void()> task) override;

    // Queues `task` on the main loop without waiting, even from its thread.
    void post(std::function<void()> task);
    // Runs `task` on the main loop and waits for it; false when closed before
    // it ran, after which the task never runs.
    bool call(std::function<void()> task);
    // Releases every waiting caller; later main-loop tasks are dropped. Any thread.
    void close();

private:
    bool closed() const;

    std::shared_ptr<MainLoopQueue> queue_;
    std::size_t workerCount_;
    std::once_flag workersStarted_;
    std::optional<bridge::WorkerPool> workers_;
};

}  // namespace kc::platform::linux_desktop
