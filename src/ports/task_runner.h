#pragma once
// Where work runs: the main (UI) thread, or a worker that may wait.
#include <functional>

namespace kc::ports {

class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual void runOnMain(std::function<void()> task) = 0;
    virtual void runOnWorker(std::function<void()> task) = 0;
};

// Runs everything at once on the calling thread: for tests and headless runs.
class InlineTaskRunner final : public TaskRunner {
public:
    void runOnMain(std::function<void()> task) override { task(); }
    void runOnWorker(std::function<void()> task) override { task(); }
};

}  // namespace kc::ports
