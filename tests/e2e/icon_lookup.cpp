// Prints the file the desktop's icon theme gives for a name at a size, the
// way a tray host finds the icon a status notifier item names; "png" as a
// third argument asks for a bitmap, as trays that cannot draw SVG do.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kestrov_icon_lookup NAME SIZE [png]\n");
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) return 3;
    auto flags =
        static_cast<GtkIconLookupFlags>(argc > 3 && std::strcmp(argv[3], "png") == 0 ? GTK_ICON_LOOKUP_NO_SVG : 0);
    GtkIconInfo* info = gtk_icon_theme_lookup_icon(gtk_icon_theme_get_default(), argv[1],
                                                   static_cast<gint>(std::strtol(argv[2], nullptr, 10)), flags);
    if (!info) return 1;
    std::printf("%s\n", gtk_icon_info_get_filename(info));
    g_object_unref(info);
    return 0;
}
