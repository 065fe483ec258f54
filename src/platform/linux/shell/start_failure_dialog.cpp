/*
 * Builds a modal GTK error box with a single Close button, waits in a nested main loop until it is
 * answered, then destroys it.
 */
#include "platform/linux/shell/start_failure_dialog.h"

#include <gtk/gtk.h>

#include "common/product.h"

namespace kc::platform::linux_desktop {

void showStartFailure(const std::string& cause) {
    const std::string product(kProductName);
    // Texts go through "%s", so a percent sign in them isn't read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                               (product + " can't start").c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", cause.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), product.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    (void)gtk_dialog_run(GTK_DIALOG(dialog));  // closed either way
    gtk_widget_destroy(dialog);
}

}  // namespace kc::platform::linux_desktop
