#pragma once
// Short notices for the desktop's screen reader, from the page. Orca (43)
// follows no live region of a WebKitGTK page, yet it speaks a GTK notification
// or alert as it shows: the main window holds an invisible label for that.
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace kc::platform::linux_desktop {

class SpokenNotices {
public:
    // Main thread. The view inside an overlay that also holds the label.
    GtkWidget* wrap(GtkWidget* view);
    // Main thread; nothing before wrap. Urgent notices are alerts, the others notifications.
    void say(const std::string& text, bool urgent);

private:
    GtkWidget* label_ = nullptr;
};

}  // namespace kc::platform::linux_desktop
