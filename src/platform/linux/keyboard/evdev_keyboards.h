#pragma once
// The physical keyboards, taken over with an exclusive grab so that their
// events reach only us; keyboards plugged in later are taken over too.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/keyboard.h"

struct libevdev;

namespace kc::platform::linux_desktop {

// Input made by software (uinput devices, ours among them) is never taken
// over: it counts as injected and goes on untouched.
bool isSoftwareInputDevice(const std::filesystem::path& sysfsPath);

class EvdevKeyboards final : public KeyboardSource {
public:
    explicit EvdevKeyboards(std::filesystem::path inputDir = "/dev/input",
                            std::filesystem::path sysfsClassDir = "/sys/class/input");
    ~EvdevKeyboards() override;
    EvdevKeyboards(const EvdevKeyboards&) = delete;
    EvdevKeyboards& operator=(const EvdevKeyboards&) = delete;

    Status grab() override;
    void release() override;
    KeyboardInput wait(std::optional<TimePoint> deadline) override;
    void wake() override;

    std::size_t keyboardCount() const { return devices_.size(); }

private:
    struct Device {
        std::string name;  // "event3"
        int fd = -1;
        libevdev* evdev = nullptr;
        // A keyboard with a key down is taken over only once all its keys are
        // up, or that key's release would never reach the system.
        bool grabbed = false;
    };
    enum class Opened { Keyboard, NotKeyboard, Failed };

    Opened open(const std::string& name, std::string& failure);
    void readDevice(Device& device, std::vector<InputEvent>& out);
    void readPlugged();
    static void close(Device& device);
    static bool anyKeyDown(const Device& device);
    static bool tryGrab(Device& device);

    std::filesystem::path inputDir_;
    std::filesystem::path sysfsClassDir_;
    int wakeFd_ = -1;
    int watchFd_ = -1;
    std::vector<Device> devices_;
};

}  // namespace kc::platform::linux_desktop
