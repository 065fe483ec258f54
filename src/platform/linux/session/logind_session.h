#pragma once
// Follows whether this program's login session is the active one on its seat
// (systemd-logind's Session "Active"), so that Key clicks let the keyboards
// go while another user has the seat. Where logind can't be asked, nothing is
// ever reported and that is logged once.
#include <gio/gio.h>

#include <functional>
#include <string>

namespace kc::platform::linux_desktop {

class LogindSession {
public:
    using Changed = std::function<void(bool active)>;

    // `bus` is the system bus, or a test's; null means the system bus. Runs
    // on the thread-default main context; `changed` is called there, first
    // with the session's state once it is known, then on every change.
    LogindSession(GDBusConnection* bus, Changed changed);
    ~LogindSession();
    LogindSession(const LogindSession&) = delete;
    LogindSession& operator=(const LogindSession&) = delete;

private:
    // The answer to each call, passed on to `handle` unless the call failed.
    template <void (LogindSession::*handle)(GVariant* reply)>
    static void onReply(GObject* source, GAsyncResult* result, gpointer self);
    void sessionFound(GVariant* reply);
    void activeRead(GVariant* reply);
    static void onPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* parameters, gpointer self);
    void unavailable(const std::string& reason);
    void readActive();
    void report(bool active);

    GDBusConnection* bus_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    Changed changed_;
    std::string path_;
    guint subscription_ = 0;
    int known_ = -1;  // -1 until the first answer
};

}  // namespace kc::platform::linux_desktop
