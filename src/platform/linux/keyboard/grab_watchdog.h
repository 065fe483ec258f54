#pragma once
// A keyboard grab is never broken by the system, so a stopped or stuck
// program would keep the user's keyboards. The watchdog is a small child
// process (a stopped process stops all its threads, so it cannot be a
// thread) that shares the grabbed keyboards' open files and the virtual
// keyboard's. When a keyboard has had events waiting for `kPatience` and the
// Key clicks thread has not read anything meanwhile, it lets every keyboard
// go and destroys the virtual keyboard (which lets its held keys go), then
// tells the Key clicks thread, if it ever comes back.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "common/result.h"

namespace kc::platform::linux_desktop {

class GrabWatchdog {
public:
    static constexpr std::chrono::milliseconds kPatience{500};

    GrabWatchdog();
    ~GrabWatchdog();
    GrabWatchdog(const GrabWatchdog&) = delete;
    GrabWatchdog& operator=(const GrabWatchdog&) = delete;

    // Hands over the files to watch now (empty: nothing is grabbed). The
    // first call starts the child.
    Status watchKeyboards(std::vector<int> keyboardFds);
    Status watchVirtualKeyboard(int fd);
    // The Key clicks thread has read its keyboards.
    void beat() {
        if (beats_) beats_->fetch_add(1, std::memory_order_relaxed);
    }
    // Readable when the watchdog has let go (or has gone); -1 before it starts.
    int noticeFd() const { return socket_; }
    // Reads what made the notice readable: true if the keyboards were let go.
    bool takeNotice();

private:
    Status start();
    Status send();
    void stopChild();

    std::atomic<std::uint64_t>* beats_ = nullptr;
    int socket_ = -1;
    pid_t child_ = -1;
    std::vector<int> keyboards_;
    int virtualKeyboard_ = -1;
};

}  // namespace kc::platform::linux_desktop
