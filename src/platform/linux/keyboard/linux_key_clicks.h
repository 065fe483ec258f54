#pragma once
// Key clicks on a Linux desktop: the evdev keyboards, the uinput virtual
// keyboard and the steady clock behind the portable Key clicks.
#include "common/clock.h"
#include "keyclicks/key_clicks.h"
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

class LinuxKeyClicks {
public:
    LinuxKeyClicks(feedback::FeedbackShower& feedback, keyclicks::HookStatus* status,
                   const KeyboardPaths& paths = KeyboardPaths());

    keyclicks::KeyClicks& keyClicks() { return keyClicks_; }

private:
    GrabWatchdog watchdog_;
    EvdevKeyboards keyboards_;
    UinputKeyboard virtualKeyboard_;
    SteadyClock clock_;
    keyclicks::KeyClicks keyClicks_;
};

}  // namespace kc::platform::linux_desktop
