// Writes a rectangle of the X screen as the server shows it (with a
// compositing manager: as composited), or with --png of a PNG file (a
// Wayland compositor's screenshot), to standard output as raw RGB bytes, row
// by row.
//   --composited: exits 0 when a compositing manager runs on the screen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

int number(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

int fromPng(const char* file, int x, int y, int width, int height) {
    GdkPixbuf* image = gdk_pixbuf_new_from_file(file, nullptr);
    if (!image || x < 0 || y < 0 || x + width > gdk_pixbuf_get_width(image) ||
        y + height > gdk_pixbuf_get_height(image))
        return 1;
    const int channels = gdk_pixbuf_get_n_channels(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    const guchar* pixels = gdk_pixbuf_get_pixels(image);
    std::vector<unsigned char> rgb;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column) {
            const guchar* p =
                pixels + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(column) * channels;
            rgb.insert(rgb.end(), p, p + 3);
        }
    g_object_unref(image);
    return std::fwrite(rgb.data(), 1, rgb.size(), stdout) == rgb.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // --composited: whether a compositing manager runs on the screen (status 0).
    if (argc == 2 && std::string_view(argv[1]) == "--composited") {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return 2;
        const bool owned = XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)) != None;
        XCloseDisplay(display);
        return owned ? 0 : 1;
    }
    if (argc == 7 && std::string_view(argv[1]) == "--png")
        return fromPng(argv[2], number(argv[3]), number(argv[4]), number(argv[5]), number(argv[6]));
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s [--png <file>] <x> <y> <width> <height>\n", argv[0]);
        return 2;
    }
    const int x = number(argv[1]), y = number(argv[2]);
    const unsigned width = std::strtoul(argv[3], nullptr, 10), height = std::strtoul(argv[4], nullptr, 10);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return 1;
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (unsigned row = 0; row < height; ++row)
        for (unsigned column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, static_cast<int>(column), static_cast<int>(row));
            rgb.push_back(static_cast<unsigned char>((pixel & image->red_mask) >> 16));
            rgb.push_back(static_cast<unsigned char>((pixel & image->green_mask) >> 8));
            rgb.push_back(static_cast<unsigned char>(pixel & image->blue_mask));
        }
    XDestroyImage(image);
    XCloseDisplay(display);
    return std::fwrite(rgb.data(), 1, rgb.size(), stdout) == rgb.size() ? 0 : 1;
}
