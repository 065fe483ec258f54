#include "platform/linux/shell/spoken_notices.h"

#include <gtk/gtk.h>

namespace kc::platform::linux_desktop {

GtkWidget* SpokenNotices::wrap(GtkWidget* view) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), view);
    label_ = gtk_label_new("");
    // Mapped, so that the screen reader sees it show, but never drawn nor in the way of the pointer.
    gtk_widget_set_opacity(label_, 0.0);
    gtk_widget_set_halign(label_, GTK_ALIGN_START);
    gtk_widget_set_valign(label_, GTK_ALIGN_START);
    gtk_widget_set_no_show_all(label_, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), label_);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), label_, TRUE);
    gtk_widget_show(view);
    gtk_widget_show(overlay);
    return overlay;
}

void SpokenNotices::say(const std::string& text, bool urgent) {
    if (!label_ || text.empty()) return;
    // A screen reader speaks the label each time it starts showing.
    gtk_widget_hide(label_);
    atk_object_set_role(gtk_widget_get_accessible(label_), urgent ? ATK_ROLE_ALERT : ATK_ROLE_NOTIFICATION);
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    gtk_widget_show(label_);
}

}  // namespace kc::platform::linux_desktop
