/*
 * Runs tasks from other threads on the UI thread, through a mutex-guarded queue and a message-only
 * window. call and post add a task and then post one message; the window procedure answers each
 * message by taking the oldest task and running it. A waiting call sleeps on a condition variable
 * until its own finished flag is set or the object is closed. Closing empties the queue, so
 * messages still under way find nothing to run.
 */
#include "platform/windows/overlay/ui_thread_calls.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kc::platform::windows_desktop {

namespace {

constexpr UINT kRunNext = WM_APP + 1;
constexpr const wchar_t* kReceiverClass = L"KestrovCompanionUiCalls";

struct Pending {
    std::function<void()> task;
    std::shared_ptr<bool> finished;  // guarded by the shared mutex
};

}  // namespace

struct UiThreadShared {
    std::mutex mutex;
    std::condition_variable done;
    std::deque<Pending> queue;
    bool closed = false;
};

namespace {

void runNext(UiThreadShared& shared) {
    std::unique_lock lock(shared.mutex);
    if (shared.queue.empty()) return;
    Pending next = std::move(shared.queue.front());
    shared.queue.pop_front();
    if (shared.closed) return;
    // Unlocked while the task runs, so that the task can use call or post itself and other threads
    // can queue work meanwhile.
    lock.unlock();
    next.task();
    lock.lock();
    *next.finished = true;
    // All waiters share this one condition, so all are woken and each checks its own flag.
    shared.done.notify_all();
}

LRESULT CALLBACK receiverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunNext) {
        if (auto* shared = reinterpret_cast<UiThreadShared*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            runNext(*shared);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND makeReceiver(HINSTANCE instance, UiThreadShared* shared) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = receiverProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kReceiverClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when already registered
    // Message-only: never shown, never part of a broadcast.
    HWND receiver = CreateWindowExW(0, kReceiverClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    // The window holds a plain pointer, so it must be destroyed before shared_ is released, as the
    // destructor does.
    if (receiver) SetWindowLongPtrW(receiver, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shared));
    return receiver;
}

}  // namespace

UiThreadCalls::UiThreadCalls(HINSTANCE instance)
    : shared_(std::make_shared<UiThreadShared>()),
      receiver_(makeReceiver(instance, shared_.get())),
      uiThread_(GetCurrentThreadId()) {
    // Without a receiver no task could run, so the object starts closed and call returns false at
    // once.
    if (!receiver_) close();
}

UiThreadCalls::~UiThreadCalls() {
    close();
    if (receiver_) DestroyWindow(receiver_);
}

bool UiThreadCalls::call(std::function<void()> task) {
    // Waiting here would block the very loop that has to run the task, so it runs directly, ahead
    // of anything already queued.
    if (GetCurrentThreadId() == uiThread_) {
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->closed) return false;
        }
        task();
        return true;
    }
    // The callers' copy: the shared part outlives this object while they wait.
    std::shared_ptr<UiThreadShared> shared = shared_;
    auto finished = std::make_shared<bool>(false);
    {
        std::lock_guard lock(shared->mutex);
        if (shared->closed) return false;
        shared->queue.push_back({std::move(task), finished});
    }
    if (!PostMessageW(receiver_, kRunNext, 0, 0)) {
        // The UI thread is gone, and its windows with it: nobody will run it.
        std::lock_guard lock(shared->mutex);
        // The flag's address identifies the task, since std::function objects can't be compared
        // with each other. If close has emptied the queue meanwhile, nothing is erased.
        std::erase_if(shared->queue, [&](const Pending& p) { return p.finished == finished; });
        return false;
    }
    std::unique_lock lock(shared->mutex);
    shared->done.wait(lock, [&] { return *finished || shared->closed; });
    return *finished;
}

void UiThreadCalls::post(std::function<void()> task) {
    auto finished = std::make_shared<bool>(false);
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return;
        shared_->queue.push_back({std::move(task), finished});
    }
    if (!PostMessageW(receiver_, kRunNext, 0, 0)) {
        std::lock_guard lock(shared_->mutex);
        std::erase_if(shared_->queue, [&](const Pending& p) { return p.finished == finished; });
    }
}

void UiThreadCalls::close() {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    shared_->queue.clear();
    shared_->done.notify_all();
}

}  // namespace kc::platform::windows_desktop
