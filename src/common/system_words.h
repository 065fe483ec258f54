#pragma once
// What texts and log lines call the operating system and its parts. Each
// desktop's composition picks its set; the rest of the program only passes
// it along. The defaults are Windows' words.
#include <string>

namespace kc {

struct SystemWords {
    // "same as Windows": the theme that follows the system.
    std::string system = "Windows";
    // "started with Windows": a start at log-in.
    std::string startedWith = "Windows";
    // Who keeps a device's old list of services.
    std::string bluetoothStack = "Windows";
    // The word a GATT status number is written after: "GattCommunicationStatus(3)".
    std::string gattStatus = "GattCommunicationStatus";
};

inline SystemWords windowsWords() { return {}; }
inline SystemWords linuxWords() { return {"the system", "the session", "BlueZ", "GATT status"}; }

}  // namespace kc
