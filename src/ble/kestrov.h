#pragma once
// The device-link holder: the device's settings, its state and the update
// record, each behind its own lock.
namespace kc::ble {

class Kestrov {
public:
    Kestrov() = default;
    Kestrov(const Kestrov&) = delete;
    Kestrov& operator=(const Kestrov&) = delete;
};

}  // namespace kc::ble
