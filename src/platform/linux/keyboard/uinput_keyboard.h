/*
 * Implements the virtual keyboard port with a uinput descriptor and a libevdev handle, both unset
 * before open() and after close(). Writing in that state returns an error, and the destructor
 * closes a device left open.
 */
#pragma once
// The virtual keyboard, a uinput device that the system treats like any
// other keyboard.
#include <filesystem>
#include <optional>
#include <string>

#include "ports/keyboard.h"

struct libevdev_uinput;

namespace kc::platform::linux_desktop {

class GrabWatchdog;

inline constexpr const char* kVirtualKeyboardName = "Kestrov Companion virtual keyboard";

class UinputKeyboard final : public ports::VirtualKeyboard {
public:
    explicit UinputKeyboard(std::filesystem::path device = "/dev/uinput", GrabWatchdog* watchdog = nullptr)
        : device_(std::move(device)), watchdog_(watchdog) {}
    ~UinputKeyboard() override { close(); }
    UinputKeyboard(const UinputKeyboard&) = delete;
    UinputKeyboard& operator=(const UinputKeyboard&) = delete;

    ports::KeyboardStatus open() override;
    Status write(ports::InputEvent event) override;
    void close() override;

private:
    std::filesystem::path device_;
    // Not owned and may be null; otherwise it must outlive this object, whose destructor still
    // calls it.
    GrabWatchdog* watchdog_;
    int fd_ = -1;
    libevdev_uinput* uinput_ = nullptr;
};

}  // namespace kc::platform::linux_desktop
