/*
 * Draws a filled disc into a 32-bit bitmap and turns it into an icon, with no image file needed. A
 * failure at any step returns null.
 */
#include "platform/windows/shell/tray_builtin_icon.h"

#include <cstdint>
#include <vector>

namespace kc::platform::windows_desktop {

namespace {

constexpr std::uint32_t kBlue = 0x20aaf3;

}  // namespace

HICON makeBuiltinTrayIcon(int size) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = size;
    header.bV5Height = -size;  // top-down
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00ff0000;
    header.bV5GreenMask = 0x0000ff00;
    header.bV5BlueMask = 0x000000ff;
    header.bV5AlphaMask = 0xff000000;

    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color) return nullptr;

    auto* pixels = static_cast<std::uint32_t*>(bits);
    const int radius2 = (size / 2 - 1) * (size / 2 - 1);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int cx = 2 * x + 1 - size;
            const int cy = 2 * y + 1 - size;
            // Distances are doubled to stay in whole numbers, as the centre of an even size lies
            // between pixels. For size 16 the limit is 4 * 49 = 196: in row 7, x = 0 gives 225 + 1
            // and stays clear, x = 1 gives 169 + 1 and is filled.
            const bool inside = cx * cx + cy * cy <= 4 * radius2;
            pixels[y * size + x] = inside ? (0xff000000u | kBlue) : 0u;
        }
    }
    // The alpha channel decides; the mask only has to exist.
    std::vector<BYTE> maskBits(static_cast<size_t>((size + 15) / 16 * 2 * size), 0);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());

    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
    // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
    DeleteObject(color);
    if (mask) DeleteObject(mask);
    return icon;
}

}  // namespace kc::platform::windows_desktop
