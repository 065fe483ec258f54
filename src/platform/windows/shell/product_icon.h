#pragma once
// The program's own icon, from its resources (data/windows/kestrov-companion.rc.in).
#include <windows.h>

namespace kc::platform::windows_desktop {

// The resource number of the icon in kestrov-companion.rc.in.
inline constexpr WORD kProductIconId = 1;

// The icon at `size` pixels square, drawn from the nearest image the module
// carries; null when the module has no such icon. The caller destroys it.
HICON loadProductIcon(HINSTANCE module, int size);

}  // namespace kc::platform::windows_desktop
