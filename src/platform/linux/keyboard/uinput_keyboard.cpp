#include "platform/linux/keyboard/uinput_keyboard.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/errno_text.h"
#include "platform/linux/keyboard/grab_watchdog.h"

namespace kc::platform::linux_desktop {

namespace {

// Every keyboard key, but no mouse or joystick buttons: with those the
// system would take the device for a pointer or a game pad.
bool isKeyboardKey(unsigned code) {
    if (code == 0) return false;
    // This range, 0x100 up to but not including 0x160, holds the mouse, joystick and game pad
    // buttons: BTN_LEFT (0x110) is refused, while KEY_A (30) and KEY_OK (0x160) pass.
    if (code >= BTN_MISC && code < KEY_OK) return false;
    if (code >= BTN_DPAD_UP && code <= BTN_DPAD_RIGHT) return false;
    if (code >= BTN_TRIGGER_HAPPY && code <= BTN_TRIGGER_HAPPY40) return false;
    return code <= KEY_MAX;
}

}  // namespace

ports::KeyboardStatus UinputKeyboard::open() {
    if (uinput_) return Ok{};
    fd_ = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        const bool denied = error == EACCES || error == EPERM;
        // No such device: the uinput module isn't loaded.
        const bool missing = error == ENOENT || error == ENODEV || error == ENXIO;
        const ports::KeyboardProblem problem = denied    ? ports::KeyboardProblem::Access
                                               : missing ? ports::KeyboardProblem::NoVirtualKeyboard
                                                         : ports::KeyboardProblem::System;
        return ports::KeyboardFailure{problem, "can't open " + device_.string() + ": " + errnoText(error)};
    }

    libevdev* model = libevdev_new();
    libevdev_set_name(model, kVirtualKeyboardName);
    libevdev_set_id_bustype(model, BUS_VIRTUAL);
    libevdev_enable_event_type(model, EV_KEY);
    for (unsigned code = 0; code <= KEY_MAX; ++code)
        if (isKeyboardKey(code)) libevdev_enable_event_code(model, EV_KEY, code, nullptr);
    libevdev_enable_event_type(model, EV_MSC);
    libevdev_enable_event_code(model, EV_MSC, MSC_SCAN, nullptr);
    int created = libevdev_uinput_create_from_device(model, fd_, &uinput_);
    libevdev_free(model);
    if (created < 0) {
        uinput_ = nullptr;
        ::close(fd_);
        fd_ = -1;
        return ports::KeyboardFailure{ports::KeyboardProblem::System,
                                      "can't create a virtual keyboard: " + errnoText(-created)};
    }
    if (watchdog_) {
        if (Status watched = watchdog_->watchVirtualKeyboard(fd_); !watched) {
            close();
            return ports::KeyboardFailure{ports::KeyboardProblem::System, watched.error().message};
        }
    }
    return Ok{};
}

Status UinputKeyboard::write(ports::InputEvent event) {
    if (!uinput_) return Error{"the virtual keyboard is closed"};
    int written = libevdev_uinput_write_event(uinput_, event.type, event.code, event.value);
    if (written < 0) return errnoError(-written);
    return success();
}

void UinputKeyboard::close() {
    // The keyboard goes either way; the watchdog hears of it with its next news.
    if (watchdog_ && fd_ >= 0) (void)watchdog_->watchVirtualKeyboard(-1);
    if (uinput_) libevdev_uinput_destroy(uinput_);
    uinput_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace kc::platform::linux_desktop
