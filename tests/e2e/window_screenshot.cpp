// Saves an X11 window's pixels as a PNG.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Comes before the argument count because GTK removes its own options from argc and argv.
    gtk_init(&argc, &argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <window id> <file.png>\n", argv[0]);
        return 2;
    }
    GdkDisplay* display = gdk_display_get_default();
    // Base 0 takes the id in hex or decimal: 0x3a00007 and 60817415 are the same window.
    Window id = std::strtoul(argv[1], nullptr, 0);
    GdkWindow* window = gdk_x11_window_foreign_new_for_display(display, id);
    if (!window) return 1;
    GdkPixbuf* pixels =
        gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (!pixels || !gdk_pixbuf_save(pixels, argv[2], "png", nullptr, nullptr)) return 1;
    return 0;
}
