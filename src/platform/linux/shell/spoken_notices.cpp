#include "platform/linux/shell/spoken_notices.h"

#include <gtk/gtk.h>

namespace kc::platform::linux_desktop {

GtkWidget* SpokenNotices::wrap(GtkWidget* view) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), view);
    for (GtkWidget*& label : labels_) {
        label = gtk_label_new("");
        // Mapped, so that the screen reader sees it show, but never drawn nor in the way of the pointer.
        gtk_widget_set_opacity(label, 0.0);
        gtk_widget_set_halign(label, GTK_ALIGN_START);
        gtk_widget_set_valign(label, GTK_ALIGN_START);
        gtk_widget_set_no_show_all(label, TRUE);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), label);
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), label, TRUE);
    }
    gtk_widget_show(view);
    gtk_widget_show(overlay);
    return overlay;
}

void SpokenNotices::say(const std::string& text, bool urgent) {
    GtkWidget* label = labels_[next_];
    if (!label || text.empty()) return;
    next_ = (next_ + 1) % labels_.size();
    // A screen reader speaks the label each time it starts showing.
    gtk_widget_hide(label);
    atk_object_set_role(gtk_widget_get_accessible(label), urgent ? ATK_ROLE_ALERT : ATK_ROLE_NOTIFICATION);
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    gtk_widget_show(label);
}

}  // namespace kc::platform::linux_desktop
