#pragma once
// A few threads for the commands that may wait for the user or for files.
// The threads never hold up the end of the process: a task still waiting
// for a dialog when the app quits simply ends with it.
#include <cstddef>
#include <functional>
#include <memory>

namespace kc::bridge {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task);

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
};

}  // namespace kc::bridge
