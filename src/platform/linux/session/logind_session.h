#pragma once
// Follows whether this program's login session is the active one on its seat
// (systemd-logind's Session "Active"), so that Key clicks let the keyboards
// go while another user has the seat. The session is the one logind names for
// the program, or else the user's graphical one: programs started by the
// user's service manager are in no session of their own. While logind is
// there but the session can't be followed, the seat may have changed hands
// unseen, so the keyboards aren't ours to hold; without logind at all nothing
// hands the seat to another user.
#include <gio/gio.h>

#include <functional>
#include <string>

namespace kc::platform::linux_desktop {

struct SessionState {
    // The keyboards may be held: the session is the seat's active one, or
    // there is no logind that could give the seat to another user.
    bool active = false;
    // Why the session can't be followed (then never active); empty otherwise.
    std::string unknown;
    bool operator==(const SessionState&) const = default;
};

class LogindSession {
public:
    using Changed = std::function<void(const SessionState& state)>;

    // `bus` is the system bus, or a test's; null means the system bus. Runs
    // on the thread-default main context; `changed` is called there, first
    // once the state is known (from the constructor when there is no bus),
    // then on every change.
    LogindSession(GDBusConnection* bus, Changed changed);
    ~LogindSession();
    LogindSession(const LogindSession&) = delete;
    LogindSession& operator=(const LogindSession&) = delete;

private:
    using Handler = void (LogindSession::*)(GVariant* reply, const std::string& error);
    struct Call;

    static void onAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void onVanished(GDBusConnection*, const gchar*, gpointer self);
    static void onManagerSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                GVariant* parameters, gpointer self);
    static void onPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* parameters, gpointer self);
    static void onReply(GObject* source, GAsyncResult* result, gpointer call);

    void call(const std::string& path, const char* interface, const char* method, GVariant* args,
              const GVariantType* replyType, Handler handler);
    void resolve();
    void autoSessionFound(GVariant* reply, const std::string& error);
    void userFound(GVariant* reply, const std::string& error);
    void displayFound(GVariant* reply, const std::string& error);
    void follow(const std::string& path);
    void forget();
    void readActive();
    void activeRead(GVariant* reply, const std::string& error);
    void cannotFollow(const std::string& why);
    void report(const SessionState& state);

    GDBusConnection* bus_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    Changed changed_;
    guint nameWatch_ = 0;
    guint managerSignals_ = 0;
    guint sessionSignals_ = 0;
    bool logindSeen_ = false;
    // Counts logind's comings and goings and each new search for the
    // session, so that an answer to an older question is dropped.
    unsigned generation_ = 0;
    std::string noSessionBecause_;  // GetSession("auto")'s answer while the display session is sought
    std::string path_;              // the session followed, empty while none is
    bool reported_ = false;
    SessionState state_;
};

}  // namespace kc::platform::linux_desktop
