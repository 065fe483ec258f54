#include "platform/linux/glib_task_runner.h"

#include <glib.h>

#include <condition_variable>
#include <deque>

namespace kc::platform::linux_desktop {

namespace {

struct Pending {
    std::function<void()> task;
    std::shared_ptr<bool> finished;         // guarded by the queue's mutex
    std::shared_ptr<MainLoopQueue> keeper;  // the queue lives while tasks wait
};

}  // namespace

// Tasks travel through this queue under its own mutex rather than inside the
// idle source's data, so every hand-over is ordered by a lock we own.
struct MainLoopQueue {
    std::mutex mutex;
    std::condition_variable done;
    std::deque<Pending> tasks;
    bool closed = false;
};

namespace {

gboolean runNext(gpointer data) {
    auto* queue = static_cast<MainLoopQueue*>(data);
    // Declared before the lock: its keeper may hold the last reference, so
    // it must go after the mutex is released.
    Pending next;
    std::unique_lock lock(queue->mutex);
    if (queue->tasks.empty()) return G_SOURCE_REMOVE;
    next = std::move(queue->tasks.front());
    queue->tasks.pop_front();
    if (queue->closed) return G_SOURCE_REMOVE;
    lock.unlock();
    // Closing happens on this thread as well, never during the task.
    next.task();
    lock.lock();
    *next.finished = true;
    queue->done.notify_all();
    return G_SOURCE_REMOVE;
}

// An idle source on the default context rather than g_main_context_invoke,
// which may run the task on the calling thread when the loop is between
// iterations.
bool enqueue(const std::shared_ptr<MainLoopQueue>& queue, std::function<void()> task, std::shared_ptr<bool> finished) {
    {
        std::lock_guard lock(queue->mutex);
        if (queue->closed) return false;
        queue->tasks.push_back({std::move(task), std::move(finished), queue});
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runNext, queue.get(), nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return true;
}

bool onMainLoop() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace

GlibTaskRunner::GlibTaskRunner(std::size_t workers)
    : queue_(std::make_shared<MainLoopQueue>()), workerCount_(workers) {}

bool GlibTaskRunner::closed() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->closed;
}

void GlibTaskRunner::runOnMain(std::function<void()> task) {
    if (!onMainLoop()) {
        post(std::move(task));
    } else if (!closed()) {
        task();
    }
}

void GlibTaskRunner::runOnWorker(std::function<void()> task) {
    std::call_once(workersStarted_, [this] { workers_.emplace(workerCount_); });
    workers_->post(std::move(task));
}

void GlibTaskRunner::post(std::function<void()> task) {
    enqueue(queue_, std::move(task), std::make_shared<bool>(false));
}

bool GlibTaskRunner::call(std::function<void()> task) {
    // Waiting for the loop from its own thread would never end.
    if (onMainLoop()) {
        if (closed()) return false;
        task();
        return true;
    }
    auto finished = std::make_shared<bool>(false);
    if (!enqueue(queue_, std::move(task), finished)) return false;
    std::unique_lock lock(queue_->mutex);
    queue_->done.wait(lock, [&] { return *finished || queue_->closed; });
    return *finished;
}

void GlibTaskRunner::close() {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    queue_->done.notify_all();
}

}  // namespace kc::platform::linux_desktop
