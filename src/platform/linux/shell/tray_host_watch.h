#pragma once
// Follows whether the session has a StatusNotifier host, the part of the
// desktop that shows tray icons: org.kde.StatusNotifierWatcher's owner and its
// IsStatusNotifierHostRegistered. Stock GNOME Shell has neither.
#include <gio/gio.h>

#include <functional>
#include <string>

namespace kc::platform::linux_desktop {

class TrayHostWatch {
public:
    using Changed = std::function<void(bool present)>;

    // `bus` is the session bus, or a test's; null means the session bus. Runs
    // on the thread-default main context; `changed` is called there, first
    // once the answer is known, then on every change.
    TrayHostWatch(GDBusConnection* bus, Changed changed);
    ~TrayHostWatch();
    TrayHostWatch(const TrayHostWatch&) = delete;
    TrayHostWatch& operator=(const TrayHostWatch&) = delete;

private:
    static void onAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);
    static void onVanished(GDBusConnection*, const gchar*, gpointer self);
    static void onWatcherSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                GVariant*, gpointer self);
    static void onRead(GObject* source, GAsyncResult* result, gpointer read);
    void readRegistered();
    void report(bool present);

    GDBusConnection* bus_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    Changed changed_;
    guint nameWatch_ = 0;
    guint subscription_ = 0;
    std::string owner_;
    // Counts the watcher's owners, so an answer from one that left is dropped.
    unsigned generation_ = 0;
    // A flood of host signals costs one read in flight and one more after it.
    bool reading_ = false;
    bool readAgain_ = false;
    int known_ = -1;  // -1 until the first answer
};

}  // namespace kc::platform::linux_desktop
