#include "platform/linux/overlay/main_thread_call.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>

namespace kc::platform::linux_desktop {

struct MainThreadShared {
    std::mutex mutex;
    std::condition_variable done;
    bool closed = false;
};

namespace {

struct Call {
    std::function<void()> task;
    std::shared_ptr<MainThreadShared> shared;
    std::shared_ptr<bool> finished;  // guarded by shared->mutex
};

gboolean runCall(gpointer data) {
    auto* call = static_cast<Call*>(data);
    {
        std::lock_guard lock(call->shared->mutex);
        if (call->shared->closed) return G_SOURCE_REMOVE;
    }
    // Closing the owner happens on this thread as well, never during the task.
    call->task();
    std::lock_guard lock(call->shared->mutex);
    *call->finished = true;
    call->shared->done.notify_all();
    return G_SOURCE_REMOVE;
}

void freeCall(gpointer data) { delete static_cast<Call*>(data); }

// An idle source on the default context rather than g_main_context_invoke,
// which may run the task on the calling thread when the loop is between
// iterations.
bool queue(Call* call) {
    {
        std::lock_guard lock(call->shared->mutex);
        if (call->shared->closed) {
            delete call;
            return false;
        }
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runCall, call, freeCall);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return true;
}

}  // namespace

MainThreadCalls::MainThreadCalls() : shared_(std::make_shared<MainThreadShared>()) {}

bool MainThreadCalls::call(std::function<void()> task) {
    auto finished = std::make_shared<bool>(false);
    if (!queue(new Call{std::move(task), shared_, finished})) return false;
    std::unique_lock lock(shared_->mutex);
    shared_->done.wait(lock, [&] { return *finished || shared_->closed; });
    return *finished;
}

void MainThreadCalls::post(std::function<void()> task) {
    queue(new Call{std::move(task), shared_, std::make_shared<bool>(false)});
}

void MainThreadCalls::close() {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    shared_->done.notify_all();
}

}  // namespace kc::platform::linux_desktop
