#pragma once
// Windows Runtime asynchronous operations as Windows hands them out: the
// answer arrives on a thread-pool thread, the Completed handler runs once on
// whichever thread finishes (or at once when set late), and Cancel ends an
// operation that would never finish otherwise.
#include <windows.h>

#include <winrt/Windows.Foundation.h>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace kc::standin {

// Runs `work` on a thread of Windows' pool, as the system's events and
// completions do.
void onPool(std::function<void()> work);

template <class T>
class AsyncOperation : public winrt::implements<AsyncOperation<T>, winrt::Windows::Foundation::IAsyncOperation<T>,
                                                winrt::Windows::Foundation::IAsyncInfo> {
public:
    using AsyncStatus = winrt::Windows::Foundation::AsyncStatus;
    using Handler = winrt::Windows::Foundation::AsyncOperationCompletedHandler<T>;

    void finish(T value) { settle(AsyncStatus::Completed, std::move(value), S_OK); }
    void fail(winrt::hresult code) { settle(AsyncStatus::Error, std::nullopt, code); }

    void Completed(const Handler& handler) {
        std::unique_lock lock(mutex_);
        if (handlerSet_) throw winrt::hresult_illegal_delegate_assignment();
        handlerSet_ = true;
        handler_ = handler;
        if (status_ == AsyncStatus::Started) return;
        AsyncStatus status = status_;
        lock.unlock();
        handler(*this, status);
    }
    Handler Completed() const {
        std::lock_guard lock(mutex_);
        return handler_;
    }
    T GetResults() const {
        std::lock_guard lock(mutex_);
        if (status_ == AsyncStatus::Completed) return *value_;
        if (status_ == AsyncStatus::Canceled) throw winrt::hresult_canceled();
        if (status_ == AsyncStatus::Error) throw winrt::hresult_error(error_);
        throw winrt::hresult_illegal_method_call();
    }

    std::uint32_t Id() const { return 1; }
    winrt::Windows::Foundation::AsyncStatus Status() const {
        std::lock_guard lock(mutex_);
        return status_;
    }
    winrt::hresult ErrorCode() const {
        std::lock_guard lock(mutex_);
        return error_;
    }
    void Cancel() {
        std::function<void()> told;
        {
            std::lock_guard lock(mutex_);
            if (status_ == AsyncStatus::Started) told = onCancel_;
        }
        settle(AsyncStatus::Canceled, std::nullopt, HRESULT_FROM_WIN32(ERROR_CANCELLED));
        if (told) told();
    }
    void whenCancelled(std::function<void()> told) {
        std::lock_guard lock(mutex_);
        onCancel_ = std::move(told);
    }
    void Close() {}

private:
    void settle(winrt::Windows::Foundation::AsyncStatus status, std::optional<T> value, winrt::hresult error) {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            if (status_ != AsyncStatus::Started) return;
            status_ = status;
            value_ = std::move(value);
            error_ = error;
            handler = handler_;
        }
        if (handler) handler(*this, status);
    }

    mutable std::mutex mutex_;
    winrt::Windows::Foundation::AsyncStatus status_ = AsyncStatus::Started;
    std::optional<T> value_;
    winrt::hresult error_{};
    bool handlerSet_ = false;
    Handler handler_;
    std::function<void()> onCancel_;
};

// Whether the scenarios asked for the next operation to never finish.
bool hangThisOne(const char* name);
bool failThisOne(const char* name);
void journalCancelled(const char* name);

// An operation whose answer `work` computes on the pool. `work` returns the
// value or throws winrt::hresult_error.
template <class T>
winrt::Windows::Foundation::IAsyncOperation<T> answerLater(const char* name, std::function<T()> work) {
    auto operation = winrt::make_self<AsyncOperation<T>>();
    if (hangThisOne(name)) {
        operation->whenCancelled([name] { journalCancelled(name); });
        return operation.template as<winrt::Windows::Foundation::IAsyncOperation<T>>();
    }
    if (failThisOne(name)) {
        onPool([operation] { operation->fail(HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED)); });
        return operation.template as<winrt::Windows::Foundation::IAsyncOperation<T>>();
    }
    onPool([operation, work = std::move(work)] {
        try {
            operation->finish(work());
        } catch (const winrt::hresult_error& error) {
            operation->fail(error.code());
        }
    });
    return operation.template as<winrt::Windows::Foundation::IAsyncOperation<T>>();
}

}  // namespace kc::standin
