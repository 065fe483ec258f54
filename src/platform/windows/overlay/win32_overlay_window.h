#pragma once
// The label window on Windows: a layered, click-through, topmost tool window
// that is never activated and, owned by a hidden window, has neither a
// taskbar button nor an Alt+Tab entry.
#include <windows.h>

#include <functional>

#include "common/result.h"
#include "platform/windows/overlay/ui_thread_calls.h"
#include "ports/overlay_window.h"

namespace kc::platform::windows_desktop {

inline constexpr int kOverlayWidth = 340;  // logical pixels
inline constexpr int kOverlayHeight = 96;
inline constexpr const wchar_t* kOverlayTitle = L"Kestrov Companion feedback";
inline constexpr const wchar_t* kOverlayOwnerTitle = L"Kestrov Companion feedback owner";
inline constexpr DWORD kOverlayExStyle =
    WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW;

// Fills the new window with the overlay page; on the UI thread. A failure
// leaves no window.
using OverlayContent = std::function<Status(HWND window)>;
// Told on the UI thread whenever the window goes from showing labels to showing none, or back.
using OverlayShowing = std::function<void(bool any)>;

class Win32OverlayWindow final : public ports::OverlayWindow {
public:
    // On the UI thread, which must dispatch messages while the window lives.
    // Without content the window shows a plain surface while labels show.
    explicit Win32OverlayWindow(HINSTANCE instance, OverlayContent content = {}, OverlayShowing showing = {})
        : instance_(instance), content_(std::move(content)), showing_(std::move(showing)), calls_(instance) {}
    // On the UI thread, once the feedback thread no longer needs the window.
    ~Win32OverlayWindow() override;
    Win32OverlayWindow(const Win32OverlayWindow&) = delete;
    Win32OverlayWindow& operator=(const Win32OverlayWindow&) = delete;

    // For the feedback thread: each runs on the UI thread; create and read wait for it.
    ports::OverlaySetup create() override;
    std::optional<ports::ScreenReading> read() override;
    void moveTo(ports::Point topLeft) override;
    void showingLabels(bool any) override;
    void close() override { calls_.close(); }

    // Null until created (or when it could not be).
    HWND window() const { return window_; }
    HWND owner() const { return owner_; }

private:
    ports::OverlaySetup build();

    HINSTANCE instance_;
    OverlayContent content_;
    OverlayShowing showing_;
    bool any_ = false;
    UiThreadCalls calls_;
    HWND owner_ = nullptr;
    HWND window_ = nullptr;
};

}  // namespace kc::platform::windows_desktop
