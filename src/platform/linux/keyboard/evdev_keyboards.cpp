#include "platform/linux/keyboard/evdev_keyboards.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>

#include "common/errno_text.h"
#include "platform/linux/keyboard/grab_watchdog.h"
#include "platform/linux/keyboard/uinput_keyboard.h"

namespace kc::platform::linux_desktop {

namespace {

// With position 0, rfind tests the start of the name only: "event3" passes, "mouse0" and "by-id"
// do not.
bool isEventNode(const std::string& name) { return name.rfind("event", 0) == 0; }

// The error is passed in as a number because callers save errno first: building the message or
// closing a file could overwrite it. Missing rights are told apart from other failures by EACCES
// and EPERM.
ports::KeyboardFailure failureOf(std::string message, int error) {
    const bool denied = error == EACCES || error == EPERM;
    return {denied ? ports::KeyboardProblem::Access : ports::KeyboardProblem::System,
            std::move(message) + ": " + errnoText(error)};
}

// A file that can't be read gives an empty string.
std::string firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool isKeyboard(const libevdev* evdev) {
    // Devices that also point (mice with keys, touch pads) stay untouched:
    // the virtual keyboard could not pass their motion on.
    if (libevdev_has_event_type(evdev, EV_REL) || libevdev_has_event_type(evdev, EV_ABS)) return false;
    // Power buttons and media keys report EV_KEY too; asking for these letters, the semicolon and
    // space leaves out devices that can't type text.
    for (unsigned code : {KEY_A, KEY_S, KEY_D, KEY_F, KEY_J, KEY_K, KEY_L, KEY_SEMICOLON, KEY_SPACE})
        if (!libevdev_has_event_code(evdev, EV_KEY, code)) return false;
    return true;
}

// Lets through keys, their scan codes and the reports that close each group of events. LED changes
// and the SYN_DROPPED marker, among others, stop here.
bool passesOn(const input_event& event) {
    return event.type == EV_KEY || (event.type == EV_SYN && event.code == SYN_REPORT) ||
           (event.type == EV_MSC && event.code == MSC_SCAN);
}

// Rounds up, so 0.4 ms left becomes 1 ms; rounding down to 0 would make the caller spin until the
// deadline. A past deadline gives 0 and none gives -1, which waits without end. Anything over a
// minute is cut to 60000 ms, so wait() can return empty before the deadline and has to be called
// again.
int pollTimeout(std::optional<TimePoint> deadline) {
    if (!deadline) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock_::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

}  // namespace

// Needs the resolved path: /sys/class/input/event5 is a link, and only its target, such as
// /sys/devices/virtual/input/input12/event5, shows where the device comes from.
bool isSoftwareInputDevice(const std::filesystem::path& sysfsPath) {
    return sysfsPath.string().find("/devices/virtual/input/") != std::string::npos;
}

EvdevKeyboards::EvdevKeyboards(EvdevOptions options) : options_(std::move(options)) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Without the watch Key clicks only try again at the next change of their
    // settings or the Kestrov's readiness; grab() tries again and says why.
    (void)watchInputs();
}

ports::KeyboardStatus EvdevKeyboards::watchInputs() {
    if (watchFd_ < 0) watchFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd_ < 0) {
        const int error = errno;
        return failureOf("can't watch for keyboards", error);
    }
    if (inputsWatched_) return Ok{};
    // Added to whatever an access path's folder asked of the same folder.
    inputsWatch_ = inotify_add_watch(watchFd_, options_.inputDir.c_str(), IN_CREATE | IN_ATTRIB | IN_MASK_ADD);
    if (inputsWatch_ < 0) {
        const int error = errno;
        return failureOf("can't open " + options_.inputDir.string(), error);
    }
    for (const std::filesystem::path& path : options_.accessPaths) {
        // Without the watch a change of that node's rights goes unseen; the
        // keyboards' own changes still bring a new try.
        const int watch =
            inotify_add_watch(watchFd_, path.parent_path().c_str(), IN_CREATE | IN_ATTRIB | IN_MOVED_TO | IN_MASK_ADD);
        if (watch >= 0) accessWatches_[watch].push_back(path.filename().string());
    }
    inputsWatched_ = true;
    return Ok{};
}

// Our own virtual keyboard comes and goes with every try: counting its node
// would make each failed try the cause of the next.
bool EvdevKeyboards::countsAsChange(const std::string& name) const {
    std::error_code ec;
    // A node that is already gone no longer resolves, and so it does not count as a change.
    auto sysfs = std::filesystem::canonical(options_.sysfsClassDir / name, ec);
    if (ec) return false;
    if (!isSoftwareInputDevice(sysfs)) return true;
    return !options_.alsoTakeSoftwareKeyboard.empty() &&
           firstLine(sysfs / "device" / "name") == options_.alsoTakeSoftwareKeyboard;
}

void EvdevKeyboards::readWatch(ports::KeyboardInput& input) {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        ssize_t length = ::read(watchFd_, buffer.data(), buffer.size());
        if (length <= 0) return;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const bool inInputs = event->wd == inputsWatch_;
            const bool node = inInputs && event->len != 0 && isEventNode(event->name);
            if (!taken_) {
                if (node ? countsAsChange(event->name) : isAccessNode(event->wd, event->len ? event->name : ""))
                    input.changed = true;
            } else if (node) {
                // A new node may not be readable until udev has set its rights;
                // the change of rights brings it back here.
                ports::KeyboardFailure failure;
                open(event->name, failure);
            }
        }
    }
}

bool EvdevKeyboards::isAccessNode(int watch, const std::string& name) const {
    auto found = accessWatches_.find(watch);
    return found != accessWatches_.end() &&
           std::find(found->second.begin(), found->second.end(), name) != found->second.end();
}

void EvdevKeyboards::forgetWatched() {
    std::array<char, 4096> buffer{};
    while (::read(watchFd_, buffer.data(), buffer.size()) > 0) {}
}

EvdevKeyboards::~EvdevKeyboards() {
    release();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (watchFd_ >= 0) ::close(watchFd_);
}

ports::KeyboardStatus EvdevKeyboards::grab() {
    release();
    if (ports::KeyboardStatus watched = watchInputs(); !watched) return watched;
    // Whatever the watch saw before now is in the listing below.
    forgetWatched();
    taken_ = true;
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(options_.inputDir, ec))
        if (isEventNode(entry.path().filename().string())) names.push_back(entry.path().filename().string());
    if (ec) {
        release();
        return failureOf("can't open " + options_.inputDir.string(), ec.value());
    }
    std::sort(names.begin(), names.end());

    std::optional<ports::KeyboardFailure> firstFailure;
    for (const std::string& name : names) {
        ports::KeyboardFailure failure;
        if (open(name, failure) == Opened::Failed && !firstFailure) firstFailure = failure;
    }
    // One keyboard taken over is enough to work with; when every one failed
    // the user must learn why.
    if (devices_.empty() && firstFailure) {
        release();
        return *firstFailure;
    }
    // Without its watchdog a grab could outlive a stuck program: no grab then.
    if (options_.watchdog) {
        std::vector<int> fds;
        for (const Device& device : devices_)
            if (device.grabbed) fds.push_back(device.fd);
        if (Status watched = options_.watchdog->watchKeyboards(std::move(fds)); !watched) {
            release();
            return ports::KeyboardFailure{ports::KeyboardProblem::System, watched.error().message};
        }
    }
    return Ok{};
}

void EvdevKeyboards::tellWatchdog() {
    if (!options_.watchdog) return;
    std::vector<int> fds;
    for (const Device& device : devices_)
        if (device.grabbed && device.fd >= 0) fds.push_back(device.fd);
    // Out of reach now, the watchdog is handed the list again with its next news.
    (void)options_.watchdog->watchKeyboards(std::move(fds));
}

// Opens one event node and adds it to devices_ if it is a keyboard. failure is filled in only when
// the result is Failed. A keyboard with a key down is added without a grab, and readDevice() grabs
// it later.
EvdevKeyboards::Opened EvdevKeyboards::open(const std::string& name, ports::KeyboardFailure& failure) {
    if (std::any_of(devices_.begin(), devices_.end(), [&](const Device& d) { return d.name == name; }))
        return Opened::Keyboard;
    std::error_code ec;
    auto sysfs = std::filesystem::canonical(options_.sysfsClassDir / name, ec);
    // If the path can't be resolved, the device is treated as physical here; the check of its name
    // below still keeps our own virtual keyboard out.
    const bool software = !ec && isSoftwareInputDevice(sysfs);
    if (software && options_.alsoTakeSoftwareKeyboard.empty()) return Opened::NotKeyboard;

    const std::filesystem::path path = options_.inputDir / name;
    Device device{name, 0, ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), nullptr, false};
    if (device.fd < 0) {
        const int error = errno;
        failure = failureOf("can't open " + path.string(), error);
        return Opened::Failed;
    }
    if (libevdev_new_from_fd(device.fd, &device.evdev) < 0) {
        device.evdev = nullptr;
        close(device);
        return Opened::NotKeyboard;
    }
    if (!isKeyboard(device.evdev) || std::strcmp(libevdev_get_name(device.evdev), kVirtualKeyboardName) == 0 ||
        (software && options_.alsoTakeSoftwareKeyboard != libevdev_get_name(device.evdev))) {
        close(device);
        return Opened::NotKeyboard;
    }
    if (!anyKeyDown(device) && !tryGrab(device)) {
        // Saved before close(), whose own system calls could change errno.
        const int error = errno;
        failure = failureOf("can't grab " + path.string(), error);
        close(device);
        return Opened::Failed;
    }
    // Ids are not reused: release() leaves nextId_ alone, so a keyboard that is plugged in again
    // gets a new id.
    device.id = nextId_++;
    devices_.push_back(device);
    return Opened::Keyboard;
}

// Looks at the state libevdev keeps, which moves on only as events are read. In readDevice() it is
// therefore asked after the queue has been drained.
bool EvdevKeyboards::anyKeyDown(const Device& device) {
    for (unsigned code = 0; code <= KEY_MAX; ++code)
        if (libevdev_get_event_value(device.evdev, EV_KEY, code) != 0) return true;
    return false;
}

bool EvdevKeyboards::tryGrab(Device& device) {
    int result = libevdev_grab(device.evdev, LIBEVDEV_GRAB);
    if (result < 0) {
        // libevdev returns the error as a negative number; errno is set from it so that open() can
        // report it like any failed system call.
        errno = -result;
        return false;
    }
    device.grabbed = true;
    return true;
}

// Ungrabs before freeing, and closes the file itself because libevdev_free() does not. The reset
// leaves fd at -1, the mark by which wait() finds entries to erase.
void EvdevKeyboards::close(Device& device) {
    if (device.evdev) {
        if (device.grabbed) libevdev_grab(device.evdev, LIBEVDEV_UNGRAB);
        libevdev_free(device.evdev);
    }
    if (device.fd >= 0) ::close(device.fd);
    device = {};
}

void EvdevKeyboards::release() {
    for (Device& device : devices_) close(device);
    const bool hadDevices = !devices_.empty();
    devices_.clear();
    taken_ = false;
    if (hadDevices) tellWatchdog();
}

// The counter keeps its value until wait() reads it, so a wake sent before wait() starts is not
// lost. Three wakes in a row add up to 3 and are answered by one return with woken set.
void EvdevKeyboards::wake() {
    if (wakeFd_ < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

ports::KeyboardInput EvdevKeyboards::wait(std::optional<TimePoint> deadline) {
    constexpr std::size_t kFirstDevice = 3;
    std::vector<pollfd> fds;
    fds.push_back({wakeFd_, POLLIN, 0});
    fds.push_back({watchFd_, POLLIN, 0});
    fds.push_back({options_.watchdog ? options_.watchdog->noticeFd() : -1, POLLIN, 0});
    for (const Device& device : devices_) fds.push_back({device.fd, POLLIN, 0});

    ports::KeyboardInput input;
    if (poll(fds.data(), fds.size(), pollTimeout(deadline)) <= 0) return input;
    if (options_.watchdog) options_.watchdog->beat();

    if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto read = ::read(wakeFd_, &count, sizeof count);
        input.woken = true;
    }
    const bool watched = fds[1].revents & POLLIN;
    // While keyboards are taken over, a new one is taken over below instead.
    if (watched && !taken_) readWatch(input);
    if (fds[2].revents != 0 && options_.watchdog->takeNotice()) {
        // Whatever is still queued was typed before the system got the
        // keyboards back; it must not be typed a second time.
        if (watched) forgetWatched();
        release();
        input.lost = "the keyboards were let go: Key clicks did not answer for " +
                     std::to_string(GrabWatchdog::kPatience.count()) + " ms";
        return input;
    }
    auto grabbedCount = [this] {
        return std::count_if(devices_.begin(), devices_.end(), [](const Device& d) { return d.fd >= 0 && d.grabbed; });
    };
    const auto before = grabbedCount();
    for (std::size_t i = kFirstDevice; i < fds.size(); ++i) {
        if (fds[i].revents != 0) readDevice(devices_[i - kFirstDevice], input);
    }
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(), [](const Device& d) { return d.fd < 0; }),
                   devices_.end());
    const bool plugged = watched && taken_;
    if (plugged) readWatch(input);
    if (grabbedCount() != before || plugged) tellWatchdog();
    return input;
}

void EvdevKeyboards::readDevice(Device& device, ports::KeyboardInput& input) {
    std::vector<ports::InputEvent>& out = input.events;
    // The list may already hold other keyboards' events, so this one's first group starts at the
    // current end and not at 0.
    std::size_t frameStart = out.size();
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        input_event event{};
        int status = libevdev_next_event(device.evdev, flags, &event);
        if (status == -EAGAIN) {
            if (flags == LIBEVDEV_READ_FLAG_NORMAL) break;
            flags = LIBEVDEV_READ_FLAG_NORMAL;  // the resync after dropped events is done
            continue;
        }
        if (status < 0) {  // unplugged
            if (device.grabbed) input.removed.push_back(device.id);
            close(device);
            return;
        }
        // The kernel dropped events. Reading with the sync flag yields the differences between the
        // old and the current key state until -EAGAIN, and then normal reading goes on.
        if (status == LIBEVDEV_READ_STATUS_SYNC) flags = LIBEVDEV_READ_FLAG_SYNC;
        // Until it is taken over, a keyboard's events go to the system directly.
        if (!device.grabbed || !passesOn(event)) continue;
        // The kernel marks the releases it makes up for a keyboard going away
        // (or being reset) with a report of value 1: that keyboard's keys
        // are all up, and none of them was typed.
        if (event.type == EV_SYN && event.code == SYN_REPORT && event.value == 1) {
            out.resize(frameStart);
            input.removed.push_back(device.id);
            continue;
        }
        out.push_back(
            {static_cast<std::uint16_t>(event.type), static_cast<std::uint16_t>(event.code), event.value, device.id});
        if (event.type == EV_SYN) frameStart = out.size();
    }
    // A keyboard opened with a key down is taken over here once the drained events show all keys
    // up. If the grab fails, it is closed and wait() erases it.
    if (!device.grabbed && !anyKeyDown(device) && !tryGrab(device)) close(device);
}

}  // namespace kc::platform::linux_desktop
