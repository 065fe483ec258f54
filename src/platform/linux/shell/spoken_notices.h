#pragma once
// Short notices for the desktop's screen reader, from the page. Orca (43)
// follows no live region of a WebKitGTK page, yet it speaks a GTK notification
// or alert as it shows: the main window holds invisible labels for that.
#include <array>
#include <cstddef>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace kc::platform::linux_desktop {

class SpokenNotices {
public:
    // Main thread. The view inside an overlay that also holds the labels.
    GtkWidget* wrap(GtkWidget* view);
    // Main thread; nothing before wrap. Urgent notices are alerts, the others notifications.
    void say(const std::string& text, bool urgent);

private:
    // The screen reader reads a label's text a moment after it showed, later
    // on a busy machine: labels in turn keep a notice's text while the next
    // ones show, as the stages of an update come in quick succession.
    std::array<GtkWidget*, 4> labels_{};
    std::size_t next_ = 0;
};

}  // namespace kc::platform::linux_desktop
