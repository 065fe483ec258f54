#include "platform/linux/overlay/main_thread_call.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kc::platform::linux_desktop {

namespace {

struct Pending {
    std::function<void()> task;
    std::shared_ptr<bool> finished;            // guarded by the shared mutex
    std::shared_ptr<MainThreadShared> keeper;  // the shared part lives while tasks wait
};

}  // namespace

// Tasks travel through this queue under its own mutex rather than inside the
// idle source's data, so every hand-over is ordered by a lock we own.
struct MainThreadShared {
    std::mutex mutex;
    std::condition_variable done;
    std::deque<Pending> queue;
    bool closed = false;
};

namespace {

gboolean runNext(gpointer data) {
    auto* shared = static_cast<MainThreadShared*>(data);
    // Declared before the lock: its keeper may hold the last reference, so
    // it must go after the mutex is released.
    Pending next;
    std::unique_lock lock(shared->mutex);
    if (shared->queue.empty()) return G_SOURCE_REMOVE;
    next = std::move(shared->queue.front());
    shared->queue.pop_front();
    if (shared->closed) return G_SOURCE_REMOVE;
    lock.unlock();
    // Closing the owner happens on this thread as well, never during the task.
    next.task();
    lock.lock();
    *next.finished = true;
    shared->done.notify_all();
    return G_SOURCE_REMOVE;
}

// An idle source on the default context rather than g_main_context_invoke,
// which may run the task on the calling thread when the loop is between
// iterations.
bool queue(const std::shared_ptr<MainThreadShared>& shared, std::function<void()> task,
           std::shared_ptr<bool> finished) {
    {
        std::lock_guard lock(shared->mutex);
        if (shared->closed) return false;
        shared->queue.push_back({std::move(task), std::move(finished), shared});
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runNext, shared.get(), nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return true;
}

}  // namespace

MainThreadCalls::MainThreadCalls() : shared_(std::make_shared<MainThreadShared>()) {}

bool MainThreadCalls::call(std::function<void()> task) {
    auto finished = std::make_shared<bool>(false);
    if (!queue(shared_, std::move(task), finished)) return false;
    std::unique_lock lock(shared_->mutex);
    shared_->done.wait(lock, [&] { return *finished || shared_->closed; });
    return *finished;
}

void MainThreadCalls::post(std::function<void()> task) {
    queue(shared_, std::move(task), std::make_shared<bool>(false));
}

void MainThreadCalls::close() {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    shared_->done.notify_all();
}

}  // namespace kc::platform::linux_desktop
