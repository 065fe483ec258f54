#include "platform/linux/keyboard/linux_key_clicks.h"

#include <pthread.h>

#include <string>

namespace kc::platform::linux_desktop {

LinuxKeyClicks::LinuxKeyClicks(feedback::FeedbackShower& feedback, KeyboardPaths paths)
    : keyboards_(paths.inputDir),
      virtualKeyboard_(paths.uinput),
      keyClicks_({keyboards_, virtualKeyboard_, clock_,
                  [](std::string_view name) { pthread_setname_np(pthread_self(), std::string(name).c_str()); }},
                 feedback) {}

}  // namespace kc::platform::linux_desktop
