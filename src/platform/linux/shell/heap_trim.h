#pragma once

namespace kc::platform::linux_desktop {

// Hands the allocator's free pages back to the system: after a burst of work
// (a page loaded, the window closed) that a tray app would otherwise keep.
void returnFreeHeap();

}  // namespace kc::platform::linux_desktop
