// Key clicks on the real kernel without the desktop, and the keyboards to try
// it with. Each subcommand prints whole lines and flushes them.
//
//   run NAME              the real Key clicks thread (chord window 150 ms, a
//                         Ready Kestrov that prints "SENT command"), taking
//                         over the uinput keyboard NAME; "STATE {...}" on each
//                         hook change; ends cleanly on SIGTERM, SIGINT, SIGHUP
//   keyboard NAME         a uinput keyboard typing what stdin says, a line
//                         each: "down CODE", "up CODE", "tap CODE",
//                         "wait MS", "destroy"; prints "TYPED code value
//                         seconds" (realtime) for every key event it writes
//   read NAME SECONDS     prints "KEY code value seconds" for each key event
//                         of NAME (kernel time stamp, realtime) for SECONDS
//   grabbed NAME          "grabbed", "free" or "gone"
//   down NAME             how many keys NAME holds down, or "gone"
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "common/errno_text.h"
#include "device/device_state.h"
#include "keyclicks/key_clicks.h"
#include "log/log.h"
#include "log/queued_output.h"
#include "platform/linux/keyboard/linux_keyboards.h"
#include "platform/linux/named_threads.h"
#include "ports/events.h"

namespace {

using namespace kc;

// The wall clock, because the kernel stamps input events with it by default: TYPED and KEY times
// can then be subtracted.
double realtimeSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Flushes each line, since stdout into a pipe is buffered and a waiting reader would see nothing.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// evdev is null when no device was found, which is what the callers test.
struct Found {
    int fd = -1;
    libevdev* evdev = nullptr;
};

// The event device called `name`, opened read-only; waits up to `seconds`.
Found find(const std::string& name, double seconds) {
    const double end = realtimeSeconds() + seconds;
    // The test comes last, so zero seconds still gives one full look at the folder, as grabbed and
    // down need.
    do {
        if (DIR* dir = opendir("/dev/input")) {
            // NOLINTNEXTLINE(concurrency-mt-unsafe): a stream of its own, which glibc's readdir allows
            while (dirent* entry = readdir(dir)) {
                if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
                const std::string path = std::string("/dev/input/") + entry->d_name;
                // Non-blocking, so that libevdev_next_event returns -EAGAIN on an empty queue
                // instead of waiting; the loop in read relies on that.
                int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) continue;
                libevdev* evdev = nullptr;
                // On a match the descriptor and the evdev go to the caller; otherwise both are
                // released before the next entry. A node that libevdev can't use leaves evdev
                // null.
                if (libevdev_new_from_fd(fd, &evdev) == 0 && name == libevdev_get_name(evdev)) {
                    closedir(dir);
                    return {fd, evdev};
                }
                if (evdev) libevdev_free(evdev);
                close(fd);
            }
            closedir(dir);
        }
        // The node of a newly created keyboard takes a moment to appear, so the folder is searched
        // again every 20 ms.
        usleep(20'000);
    } while (realtimeSeconds() < end);
    return {};
}

class NoFeedback final : public feedback::FeedbackShower {
public:
    void showFeedback(feedback::FeedbackKind, std::string) override {}
};

class PrintedEvents final : public ports::EventSink {
public:
    void emit(std::string_view event, const json::Ordered& payload, const ports::EventTarget&) override {
        if (event == keyclicks::kHookStateEvent) say("STATE " + json::compact(payload));
    }
};

int run(const std::string& keyboardName) {
    // Blocked signals stay pending until sigwait below takes them, so an ending signal leads to an
    // orderly cleanup instead of killing the process. The mask must be set before the first thread
    // starts.
    sigset_t endings;
    sigemptyset(&endings);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&endings, signal);
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);  // every thread started from here too

    log::addSink(log::QueuedOutput::standardOutput());
    NoFeedback feedback;
    PrintedEvents events;
    keyclicks::HookStatus status(events);
    {
        // This scope closes before the last line is printed, so "harness: ended" means that Key
        // clicks and the keyboards have already been destroyed.
        platform::linux_desktop::KeyboardPaths paths;
        paths.alsoTakeSoftwareKeyboard = keyboardName;
        platform::linux_desktop::LinuxKeyboards keyboards(paths);
        SteadyClock clock;
        platform::linux_desktop::NamedThreadStarter threads;
        // Declared last and so destroyed first, while the keyboards, the clock and the thread
        // starter given to it still exist.
        keyclicks::KeyClicks keyClicks({keyboards.source(), keyboards.virtualKeyboard(), clock, &threads}, feedback,
                                       &status);
        keyClicks.clickActions().setKeyClickSink([](std::string_view command) {
            say("SENT " + std::string(command));
            return true;
        });
        // Plays a connected device that takes commands and reports ready, so clicks reach the sink
        // above without any Bluetooth.
        device::DeviceState ready;
        ready.connection = device::ConnectionState::Connected;
        ready.commands = true;
        ready.status = device::Status{};
        ready.status->state = "ready";
        keyClicks.clickActions().updateReadiness(ready);
        // Comes after the sink and the readiness are set, so the first chord already finds both.
        keyClicks.applyKeyClicks(150, true);
        say("harness: running");
        int signal = 0;
        sigwait(&endings, &signal);
        // glibc's sigdescr_np gives a fixed text, such as "Terminated" for SIGTERM.
        say(std::string("harness: ending on ") + sigdescr_np(signal));
    }
    say("harness: ended");
    return 0;
}

int keyboard(const std::string& name) {
    libevdev* model = libevdev_new();
    libevdev_set_name(model, name.c_str());
    libevdev_set_id_bustype(model, BUS_USB);
    libevdev_set_id_vendor(model, 0x1234);
    libevdev_set_id_product(model, 0x5678);
    libevdev_enable_event_type(model, EV_KEY);
    // Keys must be declared before the device is created: the kernel drops events for undeclared
    // codes, so only 1 to 248 can be typed.
    for (unsigned code = 1; code <= 248; ++code) libevdev_enable_event_code(model, EV_KEY, code, nullptr);
    libevdev_uinput* device = nullptr;
    int created = libevdev_uinput_create_from_device(model, LIBEVDEV_UINPUT_OPEN_MANAGED, &device);
    // The model was only a description; the created device doesn't need it any more.
    libevdev_free(model);
    // libevdev returns a negative errno, hence the minus sign when it is turned into text.
    if (created < 0) {
        say(std::string("keyboard: can't create: ") + errnoText(-created));
        return 1;
    }
    say(std::string("keyboard: ready ") + libevdev_uinput_get_devnode(device));
    // Takes the time before the write, so a delay measured from TYPED includes the write itself,
    // and prints afterwards so that printing adds nothing to it. SYN_REPORT closes the packet;
    // readers get the key only with it.
    auto key = [&](unsigned code, int value) {
        const double at = realtimeSeconds();
        libevdev_uinput_write_event(device, EV_KEY, code, value);
        libevdev_uinput_write_event(device, EV_SYN, SYN_REPORT, 0);
        std::printf("TYPED %u %d %.6f\n", code, value, at);
        std::fflush(stdout);
    };
    std::string command;
    unsigned value = 0;
    // Reads word by word. The end of stdin leaves the loop just as "destroy" does, so the device
    // is removed either way. Every other command is followed by one number.
    while (std::cin >> command) {
        if (command == "destroy") break;
        std::cin >> value;
        if (command == "down")
            key(value, 1);
        else if (command == "up")
            key(value, 0);
        else if (command == "tap") {
            key(value, 1);
            // A tap holds the key for 5 ms, far less than the 150 ms chord window that run uses.
            usleep(5'000);
            key(value, 0);
        } else if (command == "wait")
            usleep(value * 1000);
        // Printed once the command is finished, so whoever drives stdin can wait for it before the
        // next step.
        say("keyboard: did " + command + " " + std::to_string(value));
    }
    libevdev_uinput_destroy(device);
    say("keyboard: destroyed");
    return 0;
}

// The seconds count twice: first as the longest wait for the device, then in full as the reading
// time once it is found. With 5, the call can take almost 10 seconds.
int read(const std::string& name, double seconds) {
    Found found = find(name, seconds);
    if (!found.evdev) {
        say("read: no " + name);
        return 1;
    }
    say("read: found " + name);
    const double end = realtimeSeconds() + seconds;
    for (;;) {
        const double left = end - realtimeSeconds();
        if (left <= 0) break;
        pollfd fd{found.fd, POLLIN, 0};
        // The added millisecond makes up for the cast rounding down: with 0.4 ms left, poll would
        // otherwise get 0 and spin. A timeout or an interrupted poll goes back to check the time.
        if (poll(&fd, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        input_event event{};
        int status;
        while ((status = libevdev_next_event(found.evdev, LIBEVDEV_READ_FLAG_NORMAL, &event)) >= 0) {
            if (event.type != EV_KEY) continue;
            std::printf("KEY %u %d %ld.%06ld\n", event.code, event.value, static_cast<long>(event.input_event_sec),
                        static_cast<long>(event.input_event_usec));
            std::fflush(stdout);
        }
        // -EAGAIN only means that the queue is drained; another error, such as -ENODEV, means the
        // keyboard went away.
        if (status != -EAGAIN) {
            say("read: gone");
            return 0;
        }
    }
    return 0;
}

int grabbed(const std::string& name) {
    Found found = find(name, 0);
    if (!found.evdev) return say("gone"), 0;
    // Finds out by trying: EBUSY means that another open handle holds the grab. A grab that
    // succeeds is given back at once, so the keyboard isn't kept from its other readers.
    int result = ioctl(found.fd, EVIOCGRAB, 1);
    if (result == 0) {
        ioctl(found.fd, EVIOCGRAB, 0);
        say("free");
    } else {
        say(errno == EBUSY ? "grabbed" : std::string("unknown: ") + errnoText(errno));
    }
    return 0;
}

int down(const std::string& name) {
    Found found = find(name, 0);
    if (!found.evdev) return say("gone"), 0;
    int count = 0;
    // libevdev read the key state from the kernel when find opened the device, so keys pressed
    // before that count too. Each comparison adds 0 or 1.
    for (unsigned code = 0; code <= KEY_MAX; ++code) count += libevdev_get_event_value(found.evdev, EV_KEY, code) != 0;
    say(std::to_string(count));
    return 0;
}

}  // namespace

// The argument count must match exactly, so a missing or extra argument ends in the usage text and
// exit code 2.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    const std::string name = argc > 2 ? argv[2] : "";
    if (command == "run" && argc == 3) return run(name);
    if (command == "keyboard" && argc == 3) return keyboard(name);
    if (command == "read" && argc == 4) return read(name, std::stod(argv[3]));
    if (command == "grabbed" && argc == 3) return grabbed(name);
    if (command == "down" && argc == 3) return down(name);
    std::fprintf(stderr, "usage: kestrov-keyclicks-harness run|keyboard|read|grabbed|down NAME [SECONDS]\n");
    return 2;
}
