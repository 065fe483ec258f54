#pragma once
// The physical keyboards, taken over with an exclusive grab so that their
// events reach only us; keyboards plugged in later are taken over too.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ports/keyboard.h"

struct libevdev;

namespace kc::platform::linux_desktop {

// Input made by software (uinput devices, ours among them) is never taken
// over: it counts as injected and goes on untouched.
bool isSoftwareInputDevice(const std::filesystem::path& sysfsPath);

class GrabWatchdog;

struct EvdevOptions {
    std::filesystem::path inputDir = "/dev/input";
    std::filesystem::path sysfsClassDir = "/sys/class/input";
    // Given every grabbed keyboard, so that a stuck program cannot keep them.
    GrabWatchdog* watchdog = nullptr;
    // Software keyboards with this name are taken over like physical ones
    // (the test harness types through uinput).
    std::string alsoTakeSoftwareKeyboard;
    // Other device nodes Key clicks need the rights to (the virtual
    // keyboard's): their coming or a change of their rights is a new chance
    // too. Watched through their folder, which needs no right to the node.
    std::vector<std::filesystem::path> accessPaths;
};

class EvdevKeyboards final : public ports::KeyboardSource {
public:
    explicit EvdevKeyboards(EvdevOptions options = {});
    EvdevKeyboards(std::filesystem::path inputDir, std::filesystem::path sysfsClassDir)
        : EvdevKeyboards(EvdevOptions{std::move(inputDir), std::move(sysfsClassDir), nullptr, {}, {}}) {}
    ~EvdevKeyboards() override;
    EvdevKeyboards(const EvdevKeyboards&) = delete;
    EvdevKeyboards& operator=(const EvdevKeyboards&) = delete;

    ports::KeyboardStatus grab() override;
    void release() override;
    ports::KeyboardInput wait(std::optional<TimePoint> deadline) override;
    void wake() override;

    std::size_t keyboardCount() const { return devices_.size(); }

private:
    struct Device {
        std::string name;  // "event3"
        ports::KeyboardId id = 0;
        int fd = -1;
        libevdev* evdev = nullptr;
        // A keyboard with a key down is taken over only once all its keys are
        // up, or that key's release would never reach the system.
        bool grabbed = false;
    };
    enum class Opened { Keyboard, NotKeyboard, Failed };

    Opened open(const std::string& name, ports::KeyboardFailure& failure);
    ports::KeyboardStatus watchInputs();
    void readWatch(ports::KeyboardInput& input);
    void forgetWatched();
    bool countsAsChange(const std::string& name) const;
    bool isAccessNode(int watch, const std::string& name) const;
    void readDevice(Device& device, ports::KeyboardInput& out);
    void tellWatchdog();
    static void close(Device& device);
    static bool anyKeyDown(const Device& device);
    static bool tryGrab(Device& device);

    EvdevOptions options_;
    ports::KeyboardId nextId_ = 1;
    int wakeFd_ = -1;
    // The input folder and the access paths: while keyboards are taken over,
    // a new one is taken over too; while none are, a change is told.
    int watchFd_ = -1;
    bool inputsWatched_ = false;
    int inputsWatch_ = -1;
    // The access paths' folders' watches, each with the names looked for in it.
    std::map<int, std::vector<std::string>> accessWatches_;
    bool taken_ = false;
    std::vector<Device> devices_;
};

}  // namespace kc::platform::linux_desktop
