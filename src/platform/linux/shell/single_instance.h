#pragma once
// One copy per user: a lock file that every first copy holds, and
// GApplication's uniqueness on the session bus, bounded in time, to hand a
// later launch's command line to the first copy.
#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "common/result.h"

namespace kc::platform::linux_desktop {

// An advisory lock on a file of the user's own, held while the object lives.
class InstanceLock {
public:
    // Nothing when another copy holds it.
    static Result<std::optional<InstanceLock>> take(const std::filesystem::path& file);
    InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

enum class Copy {
    First,        // this process runs the app
    Second,       // a first copy answered: the command line goes to it
    Unreachable,  // a first copy runs but can't be asked: end quietly
};

struct InstanceClaim {
    Copy copy;
    std::optional<InstanceLock> lock;  // held by a first copy
};

// Registers `app`, which emits "startup" in a first copy. A first copy that
// doesn't answer within `bound` (stopped, hung) counts as unreachable.
Result<InstanceClaim> claimInstance(GApplication* app, const std::filesystem::path& lockFile,
                                    std::chrono::milliseconds bound);

}  // namespace kc::platform::linux_desktop
