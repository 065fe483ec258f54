// The smallest WebKitGTK window: the memory and start-up floor that the app's
// own figures are measured against. Without arguments it shows an empty page;
// given the folder of the built pages, it shows their index.html from the
// same kind of scheme the app serves them from, with WebKit's defaults.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

const char* mimeOf(const std::string& path) {
    // The size is compared first because the subtraction is unsigned and would wrap for a path
    // shorter than the suffix. The match is on the exact ending, so "/a.js" is JavaScript but
    // "/a.json" falls through to the general type.
    auto endsWith = [&](const char* suffix) {
        std::string s(suffix);
        return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith(".html")) return "text/html";
    if (endsWith(".js")) return "text/javascript";
    if (endsWith(".css")) return "text/css";
    if (endsWith(".svg")) return "image/svg+xml";
    return "application/octet-stream";
}

void serveFolder(WebKitURISchemeRequest* request, gpointer folder) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    std::string file = std::string(static_cast<const char*>(folder)) + path;
    gchar* body = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    // A path with ".." is refused before any read, which leaves error null, so one is made below.
    // A failed read brings its own error.
    if (path.find("..") != std::string::npos || !g_file_get_contents(file.c_str(), &body, &length, &error)) {
        if (!error) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The stream takes over the body and releases it with g_free. The request keeps its own
    // reference to the stream, so the local one is dropped at the end.
    GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(length), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), mimeOf(path));
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "WebKit floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 960, 640);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    if (argc > 1) {
        WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(view));
        // The folder is passed as a bare pointer with no destroy function, as argv lasts as long
        // as the process. The scheme is fully set up before the load that first uses it.
        webkit_web_context_register_uri_scheme(context, "kestrov", serveFolder, argv[1], nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, "kestrov");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kestrov");
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "kestrov://app/index.html");
    } else {
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>floor</title>", nullptr);
    }
    // Closing the window ends gtk_main, and with it the process.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}
