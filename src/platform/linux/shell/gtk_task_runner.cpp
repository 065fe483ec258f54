#include "platform/linux/shell/gtk_task_runner.h"

#include <glib.h>

#include "platform/linux/glib_handoff.h"

namespace kc::platform::linux_desktop {

void GtkTaskRunner::runOnMain(std::function<void()> task) {
    if (g_main_context_is_owner(g_main_context_default())) {
        task();
        return;
    }
    // Not g_main_context_invoke: from another thread it would run the task
    // right there whenever the loop happens not to hold the context.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        handToGlib(std::make_unique<std::function<void()>>(std::move(task))), &dropFromGlib<std::function<void()>>);
}

}  // namespace kc::platform::linux_desktop
