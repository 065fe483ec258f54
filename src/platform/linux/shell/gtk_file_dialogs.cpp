/*
 * Turns a GTK file dialog into a blocking call for a worker thread. Both public methods fill a
 * Request and pass it to ask, which queues the dialog's construction on the main thread and waits
 * on a future. The dialog's response signal fulfils the matching promise, which wakes the worker.
 * A preset answer skips all of this and touches no GTK.
 */
#include "platform/linux/shell/gtk_file_dialogs.h"

#include <gtk/gtk.h>

#include <cctype>
#include <future>
#include <memory>

#include "platform/linux/glib_handoff.h"

namespace kc::platform::linux_desktop {

namespace {

// Shared by the waiting worker, the queued task and the signal closure, so the promise outlives
// whichever of them finishes first.
struct Pending {
    std::promise<ports::DialogAnswer> answer;
    GtkFileChooserNative* dialog = nullptr;
};

// Three outcomes: a path when accepted, an empty optional for any other response, and an error
// text when the choice has no local filename. GTK hands over the filename string, so it is freed
// once copied.
ports::DialogAnswer answerOf(GtkFileChooserNative* dialog, gint response) {
    if (response != GTK_RESPONSE_ACCEPT) return std::optional<std::filesystem::path>{};
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (!name) return std::string("The chosen file isn't on this computer.");
    std::filesystem::path path(name);
    g_free(name);
    return std::optional<std::filesystem::path>(path);
}

// The app's window the user works in, so the dialog stays in front of it.
GtkWindow* parentWindow() {
    auto* application = GTK_APPLICATION(g_application_get_default());
    if (!application) return nullptr;
    if (GtkWindow* active = gtk_application_get_active_window(application)) return active;
    // With no active window, the first visible one serves; a null result leaves the dialog without
    // a parent.
    for (GList* w = gtk_application_get_windows(application); w; w = w->next)
        if (gtk_widget_get_visible(GTK_WIDGET(w->data))) return GTK_WINDOW(w->data);
    return nullptr;
}

}  // namespace

std::string extensionPattern(const std::string& extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        // isalpha and its kin are undefined for negative values, which a plain char can hold for
        // non-ASCII bytes.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else {
            // Digits and other non-letters have no case and go in as they are: "mp3" gives
            // "*.[mM][pP]3".
            pattern += c;
        }
    }
    return pattern;
}

ports::DialogAnswer GtkFileDialogs::chooseFileToOpen(const ports::OpenFileRequest& request) {
    return ask({false, request.title, "", request.filters, std::nullopt});
}

ports::DialogAnswer GtkFileDialogs::chooseFileToSave(const ports::SaveFileRequest& request) {
    return ask({true, request.title, request.defaultName, request.filters, request.folder});
}

ports::DialogAnswer GtkFileDialogs::ask(Request request) {
    // Checked before the thread test, so a preset answer works on the main thread too.
    if (preset_) {
        if (*preset_ == "cancel") return std::optional<std::filesystem::path>{};
        return std::optional<std::filesystem::path>(std::filesystem::path(*preset_));
    }
    // The dialog needs the main loop turning, so waiting for it there would hang.
    if (g_main_context_is_owner(nullptr)) return std::string("A file dialog can't be opened from the main thread.");
    // The task becomes a std::function, which must be copyable; a promise isn't, so it is captured
    // through a shared_ptr.
    auto pending = std::make_shared<Pending>();
    std::future<ports::DialogAnswer> answer = pending->answer.get_future();
    runner_.runOnMain([pending, request = std::move(request)] {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            request.title.c_str(), parentWindow(),
            request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (request.save) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (request.folder) (void)gtk_file_chooser_set_current_folder(chooser, request.folder->c_str());
            if (!request.defaultName.empty()) gtk_file_chooser_set_current_name(chooser, request.defaultName.c_str());
        }
        for (const ports::FileFilter& f : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const std::string& ext : f.extensions)
                gtk_file_filter_add_pattern(filter, extensionPattern(ext).c_str());
            // The chooser takes over the new filter's floating reference, so it isn't released
            // here.
            gtk_file_chooser_add_filter(chooser, filter);
        }
        pending->dialog = dialog;
        // The path must be read before the unref, which gives up the reference held since the
        // dialog was created. The closure owns its own shared_ptr, freed through the destroy
        // callback.
        g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                                  auto& held = *static_cast<std::shared_ptr<Pending>*>(data);
                                  held->answer.set_value(answerOf(GTK_FILE_CHOOSER_NATIVE(d), response));
                                  g_object_unref(d);
                              }),
                              handToGlib(std::make_unique<std::shared_ptr<Pending>>(pending)),
                              &dropFromGlibClosure<std::shared_ptr<Pending>>, GConnectFlags(0));
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    // No time limit: the worker stays blocked for as long as the dialog is open.
    return answer.get();
}

}  // namespace kc::platform::linux_desktop
