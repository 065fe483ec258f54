/*
 * Builds one watchdog and hands its address to both the evdev keyboards and the virtual keyboard,
 * then runs the portable Key clicks on them.
 */
#include "platform/linux/keyboard/linux_key_clicks.h"

#include <pthread.h>

#include <string>

namespace kc::platform::linux_desktop {

// The header declares the watchdog first, so it outlives the keyboards that point to it.
LinuxKeyClicks::LinuxKeyClicks(feedback::FeedbackShower& feedback, keyclicks::HookStatus* status,
                               const KeyboardPaths& paths)
    : keyboards_(EvdevOptions{paths.inputDir, "/sys/class/input", &watchdog_, paths.alsoTakeSoftwareKeyboard}),
      virtualKeyboard_(paths.uinput, &watchdog_),
      keyClicks_({keyboards_, virtualKeyboard_, clock_,
                  [](std::string_view name) { pthread_setname_np(pthread_self(), std::string(name).c_str()); }},
                 feedback, status) {}

}  // namespace kc::platform::linux_desktop
