#include "platform/linux/shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/errno_text.h"
#include "common/files.h"

namespace kc::platform::linux_desktop {

Result<std::optional<InstanceLock>> InstanceLock::take(const std::filesystem::path& file) {
    if (Status made = createPrivateFolders(file.parent_path()); !made)
        return failure("can't create " + pathText(file.parent_path()), made.error());
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        return errnoError(error, "can't open " + pathText(file));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        (void)close(fd);  // never written
        if (error == EWOULDBLOCK) return std::optional<InstanceLock>();
        return errnoError(error, "can't lock " + pathText(file));
    }
    return std::optional<InstanceLock>(InstanceLock(fd));
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) (void)close(fd_);  // closing lets the lock go; nothing was written
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) (void)close(fd_);  // closing lets the lock go; nothing was written
}

namespace {

constexpr int kBusAnswerMs = 2000;

// Cancels `cancellable` once `bound` has passed, unless stopped first.
class Deadline {
public:
    Deadline(GCancellable* cancellable, std::chrono::milliseconds bound)
        : thread_([this, cancellable, bound] {
              std::unique_lock lock(mutex_);
              if (!stopped_.wait_for(lock, bound, [this] { return stop_; })) g_cancellable_cancel(cancellable);
          }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_one();
        thread_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::thread thread_;
};

bool sessionBusReachable() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    g_object_unref(bus);  // GApplication keeps its own reference to the same connection
    return true;
}

// Whether a first copy holds the application's name: a slow bus, rather than
// a stopped first copy, must not make the only copy end.
bool firstCopyRuns(GApplication* app) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", g_application_get_application_id(app)),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kBusAnswerMs, nullptr, nullptr);
    g_object_unref(bus);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned == TRUE;
}

}  // namespace

Result<InstanceClaim> claimInstance(GApplication* app, const std::filesystem::path& lockFile,
                                    std::chrono::milliseconds bound) {
    InstanceClaim claim{Copy::First, std::nullopt};
    // The bus alone can't tell: a copy without one (an ssh login, a terminal
    // with a stale bus address) would run beside one with one, sharing the
    // settings, the log and the keyboards.
    Result<std::optional<InstanceLock>> lock = InstanceLock::take(lockFile);
    if (!lock) return lock.error();
    claim.lock = std::move(*lock);
    if (!sessionBusReachable()) {
        if (!claim.lock) return InstanceClaim{Copy::Unreachable, std::nullopt};
        return claim;
    }
    // A second copy asks the first for its actions while registering; a
    // stopped first copy would hold it for D-Bus's 25 seconds, deaf to signals.
    GCancellable* cancellable = g_cancellable_new();
    GError* error = nullptr;
    bool registered = false;
    {
        Deadline deadline(cancellable, bound);
        registered = g_application_register(app, cancellable, &error);
    }
    g_object_unref(cancellable);
    if (!registered) {
        bool timedOut = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
                        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        Error failure{std::string("can't register on the session bus: ") + (error ? error->message : "unknown")};
        g_clear_error(&error);
        if (timedOut && firstCopyRuns(app)) return InstanceClaim{Copy::Unreachable, std::nullopt};
        return failure;
    }
    if (g_application_get_is_remote(app)) return InstanceClaim{Copy::Second, std::nullopt};
    // The bus made us the first, but a copy without the bus holds the lock.
    if (!claim.lock) return InstanceClaim{Copy::Unreachable, std::nullopt};
    return claim;
}

}  // namespace kc::platform::linux_desktop
