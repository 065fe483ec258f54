#pragma once
// The keyboards of a Linux desktop for Key clicks: the evdev keyboards, the
// uinput virtual keyboard, and the watchdog that lets both go.
#include <filesystem>
#include <string>

#include "platform/linux/keyboard/evdev_keyboards.h"
#include "platform/linux/keyboard/grab_watchdog.h"
#include "platform/linux/keyboard/uinput_keyboard.h"

namespace kc::platform::linux_desktop {

struct KeyboardPaths {
    std::filesystem::path inputDir = "/dev/input";
    std::filesystem::path uinput = "/dev/uinput";
    // See EvdevOptions; for the test harness only.
    std::string alsoTakeSoftwareKeyboard;
};

class LinuxKeyboards {
public:
    explicit LinuxKeyboards(const KeyboardPaths& paths = KeyboardPaths());

    ports::KeyboardSource& source() { return keyboards_; }
    ports::VirtualKeyboard& virtualKeyboard() { return virtualKeyboard_; }

private:
    GrabWatchdog watchdog_;
    EvdevKeyboards keyboards_;
    UinputKeyboard virtualKeyboard_;
};

}  // namespace kc::platform::linux_desktop
