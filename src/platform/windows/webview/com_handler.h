#pragma once
// WebView2's completion and event handlers are COM objects; without WRL,
// one small template makes each from a function.
#include <windows.h>
// after windows.h
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace kc::platform::windows_desktop {

// COM objects end through Release, never through a destructor of their interface.
template <class Interface, class... Args>
class ComHandler final : public Interface {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
public:
    using Function = std::function<HRESULT(Args...)>;

    // Owned by whoever holds a reference: the caller releases its own once handed over.
    static Interface* make(const IID& iid, Function function) {
        return new ComHandler(iid, std::move(function));  // NOLINT(cppcoreguidelines-owning-memory): counted references
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, iid_)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;  // NOLINT(cppcoreguidelines-owning-memory): the last reference
        return left;
    }
    // Held through its own call: a handler may let go of what holds it.
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        AddRef();
        HRESULT result = function_ ? function_(args...) : S_OK;
        Release();
        return result;
    }

private:
    ComHandler(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}
    ~ComHandler() = default;

    IID iid_;
    Function function_;
    std::atomic<ULONG> references_{1};
};

// A COM reference that releases itself.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
        if (pointer_) pointer_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    // Takes a reference the caller already holds.
    static ComPtr adopt(T* pointer) {
        ComPtr held;
        held.pointer_ = pointer;
        return held;
    }
    // Adds a reference of its own.
    static ComPtr share(T* pointer) {
        if (pointer) pointer->AddRef();
        return adopt(pointer);
    }
    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    T** put() {
        reset();
        return &pointer_;
    }
    void reset() {
        if (pointer_) pointer_->Release();
        pointer_ = nullptr;
    }
    template <class U>
    ComPtr<U> as(const IID& iid) const {
        ComPtr<U> other;
        if (pointer_) (void)pointer_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        return other;
    }

private:
    T* pointer_ = nullptr;
};

}  // namespace kc::platform::windows_desktop
