#include "platform/linux/keyboard/grab_watchdog.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/errno_text.h"

namespace kc::platform::linux_desktop {

namespace {

// Sizes the child's arrays and the control buffers on both sides, so a hand-over must not carry
// more files than this.
constexpr int kMaxFiles = 64;
constexpr char kLetGo = 'L';

// What travels to the child: the virtual keyboard's place among the files
// (or -1) and how many there are; the files themselves ride along.
struct Handover {
    int virtualIndex = -1;
    int count = 0;
};

// The monotonic clock ignores changes to the time of day. 12 s and 345,678,901 ns give 12345.
std::int64_t nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Everything from here runs in the forked child of a threaded program, so it
// calls only async-signal-safe functions and never allocates.
struct Child {
    int socket = -1;
    const std::atomic<std::uint64_t>* beats = nullptr;
    int files[kMaxFiles] = {};
    int count = 0;
    int virtualIndex = -1;

    void closeAll() {
        for (int i = 0; i < count; ++i) ::close(files[i]);
        count = 0;
        virtualIndex = -1;
    }

    // The files are copies that share one open file with the program's own, so ending the grab
    // here ends it there too. Destroying the virtual keyboard makes the kernel release the keys it
    // still held down.
    void letGo() {
        for (int i = 0; i < count; ++i) {
            if (i == virtualIndex)
                ioctl(files[i], UI_DEV_DESTROY);
            else
                ioctl(files[i], EVIOCGRAB, 0);
        }
        closeAll();
    }

    // False when the program is gone.
    bool receive() {
        Handover handover;
        iovec data{&handover, sizeof handover};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFiles)];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return false;
        // An interrupted or odd-sized message leaves the current files in place; a whole one
        // replaces them all, even when it brings none.
        if (got != static_cast<ssize_t>(sizeof handover)) return true;
        closeAll();
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            // Three files on a 64-bit system give a cmsg_len of 28; less the 16 bytes of header
            // that is 12, or 3 ints.
            int n = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
            for (int i = 0; i < n && count < kMaxFiles; ++i)
                std::memcpy(&files[count++], CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        }
        // Falls back to -1 when the files did not arrive, so that the index can't point past the
        // end.
        virtualIndex = handover.virtualIndex < count ? handover.virtualIndex : -1;
        return true;
    }

    // Keyboards with events nobody has read yet.
    bool keysWaiting(int timeoutMs, bool& socketReadable) {
        pollfd fds[kMaxFiles + 1];
        fds[0] = {socket, POLLIN, 0};
        int n = 1;
        // The virtual keyboard is left out: only keys typed on the real ones show whether the
        // program keeps up.
        for (int i = 0; i < count; ++i)
            if (i != virtualIndex) fds[n++] = {files[i], POLLIN, 0};
        socketReadable = false;
        if (poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return false;
        // A hang-up counts as readable, because receive() is what finds out that the program has
        // closed its end.
        socketReadable = (fds[0].revents & (POLLIN | POLLHUP)) != 0;
        for (int i = 1; i < n; ++i)
            if (fds[i].revents & POLLIN) return true;
        return false;
    }

    [[noreturn]] void run() {
        const int patience = static_cast<int>(GrabWatchdog::kPatience.count());
        for (;;) {
            bool message = false;
            bool waiting = keysWaiting(-1, message);
            if (message) {
                if (!receive()) break;
                continue;
            }
            if (!waiting) continue;
            // Keys are waiting: give the Key clicks thread its time, while
            // still listening to the program.
            const std::uint64_t before = beats->load(std::memory_order_relaxed);
            const std::int64_t deadline = nowMs() + patience;
            bool moved = false;
            while (!moved) {
                std::int64_t left = deadline - nowMs();
                if (left <= 0) break;
                pollfd socketOnly{socket, POLLIN, 0};
                // Waits in slices of at most 50 ms to look at the counter in between: 120 ms left
                // become 50, 50 and 20. A message ends the wait at once, as it may replace the
                // files being watched.
                if (poll(&socketOnly, 1, static_cast<int>(left > 50 ? 50 : left)) > 0) {
                    message = true;
                    break;
                }
                moved = beats->load(std::memory_order_relaxed) != before;
            }
            if (message || moved) continue;
            bool ignored = false;
            // The keys may have been read in the meantime, and then there is no reason to let go.
            if (!keysWaiting(0, ignored)) continue;
            // Lets go before telling, so the grabs have ended by the time the program reads the
            // notice. The child stays, without files, for the next hand-over.
            letGo();
            [[maybe_unused]] ssize_t told = ::write(socket, &kLetGo, 1);
        }
        letGo();
        _exit(0);
    }
};

}  // namespace

GrabWatchdog::GrabWatchdog() {
    // The page is mapped shared so that both processes see one counter after fork(); ordinary
    // memory would split into two copies. If this fails, beats_ stays null and start() reports it.
    void* shared =
        mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // Placed in the shared page, which the destructor unmaps: nothing to delete.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
    if (shared != MAP_FAILED) beats_ = new (shared) std::atomic<std::uint64_t>(0);
}

GrabWatchdog::~GrabWatchdog() {
    stopChild();
    if (beats_) munmap(beats_, sizeof(std::atomic<std::uint64_t>));
}

Status GrabWatchdog::start() {
    if (child_ > 0) return success();
    if (!beats_) return Error{"can't share memory with the keyboard watchdog"};
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) < 0)
        return errnoError(errno, "can't start the keyboard watchdog");
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        int error = errno;
        ::close(pair[0]);
        ::close(pair[1]);
        return errnoError(error, "can't start the keyboard watchdog");
    }
    if (pid == 0) {
        // Out of the terminal's job control, so Ctrl+Z or a stop sent to the
        // whole group leaves the watchdog awake; gone with the program.
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);  // NOLINT(concurrency-mt-unsafe): the child has one thread
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        // Nothing else of the program stays open here (its display and bus
        // connections among them).
        dup2(pair[1], 3);
        syscall(SYS_close_range, 4u, ~0u, 0u);
        Child child{3, beats_, {}, 0, -1};
        child.run();
    }
    ::close(pair[1]);
    socket_ = pair[0];
    child_ = pid;
    return success();
}

// Only the numbers are kept, and the files stay the caller's. After closing one the caller has to
// send a new list, or the next send() would use a stale number.
Status GrabWatchdog::watchKeyboards(std::vector<int> keyboardFds) {
    keyboards_ = std::move(keyboardFds);
    return send();
}

Status GrabWatchdog::watchVirtualKeyboard(int fd) {
    virtualKeyboard_ = fd;
    return send();
}

Status GrabWatchdog::send() {
    if (keyboards_.empty() && virtualKeyboard_ < 0 && child_ <= 0) return success();
    if (Status started = start(); !started) return started;
    std::vector<int> files;
    Handover handover;
    if (virtualKeyboard_ >= 0) {
        handover.virtualIndex = 0;
        files.push_back(virtualKeyboard_);
    }
    for (int fd : keyboards_)
        if (files.size() < kMaxFiles) files.push_back(fd);
    handover.count = static_cast<int>(files.size());

    iovec data{&handover, sizeof handover};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFiles)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (!files.empty()) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * files.size());
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * files.size());
        std::memcpy(CMSG_DATA(c), files.data(), sizeof(int) * files.size());
    }
    if (sendmsg(socket_, &message, MSG_NOSIGNAL) < 0) return errnoError(errno, "can't reach the keyboard watchdog");
    return success();
}

// True only when the watchdog has let go. It doesn't block, so calling it with nothing to read is
// harmless.
bool GrabWatchdog::takeNotice() {
    char notice = 0;
    ssize_t got = ::recv(socket_, &notice, 1, MSG_DONTWAIT);
    if (got > 0) return notice == kLetGo;
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // The watchdog died; the next hand-over starts a new one.
        stopChild();
        return false;
    }
    return false;
}

// The socket has to be closed before waitpid(), or the child would see no reason to leave and the
// wait would not end. Both members go back to -1, so a second call does nothing and start() can
// fork again.
void GrabWatchdog::stopChild() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    if (child_ > 0) {
        // Its end of the socket is closed: the child lets go and leaves.
        int status = 0;
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {}
    }
    child_ = -1;
}

}  // namespace kc::platform::linux_desktop
