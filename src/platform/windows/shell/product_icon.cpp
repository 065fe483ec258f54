#include "platform/windows/shell/product_icon.h"

namespace kc::platform::windows_desktop {

HICON loadProductIcon(HINSTANCE module, int size) {
    return static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(kProductIconId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

}  // namespace kc::platform::windows_desktop
