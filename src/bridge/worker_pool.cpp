/*
 * Runs posted tasks in turn on detached threads that share one queue. Each thread holds its own
 * reference to the queue, so the mutex and condition variable outlive the pool while a thread
 * still uses them.
 */
#include "bridge/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kc::bridge {

struct WorkerPool::Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
};

WorkerPool::WorkerPool(std::size_t threads) : queue_(std::make_shared<Queue>()) {
    for (std::size_t i = 0; i < threads; ++i) {
        std::thread([queue = queue_] {
            for (;;) {
                std::function<void()> task;
                {
                    std::unique_lock lock(queue->mutex);
                    queue->ready.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
                    // Empty after the wait means stopping is set; tasks posted earlier are taken
                    // first.
                    if (queue->tasks.empty()) return;
                    task = std::move(queue->tasks.front());
                    queue->tasks.pop_front();
                }
                // Runs unlocked, so a slow task holds up neither post nor the other threads. A
                // task must not throw: that would terminate the process.
                task();
            }
        }).detach();
    }
}

WorkerPool::~WorkerPool() {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
    queue_->ready.notify_all();
}

void WorkerPool::post(std::function<void()> task) {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
    queue_->ready.notify_one();
}

}  // namespace kc::bridge
