/*
 * Builds both keyboards around one watchdog, which the header declares first so that it outlives
 * them.
 */
#include "platform/linux/keyboard/linux_keyboards.h"

namespace kc::platform::linux_desktop {

LinuxKeyboards::LinuxKeyboards(const KeyboardPaths& paths)
    : keyboards_(
          EvdevOptions{paths.inputDir, "/sys/class/input", &watchdog_, paths.alsoTakeSoftwareKeyboard, {paths.uinput}}),
      virtualKeyboard_(paths.uinput, &watchdog_) {}

}  // namespace kc::platform::linux_desktop
