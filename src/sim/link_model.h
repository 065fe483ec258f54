#pragma once
// How fast a Bluetooth LE link carries writes without response: packets go
// out in connection events, a few per event.
#include <cstdint>

#include "common/clock.h"

namespace kc::sim {

struct LinkModel {
    std::uint16_t mtu = 247;
    Duration interval = std::chrono::microseconds(7500);
    std::uint32_t packetsPerInterval = 6;
    // File bytes per second the link can carry in full data packets.
    double capacity() const;
};

// Hands out the connection event each packet leaves in.
class LinkPacer {
public:
    explicit LinkPacer(LinkModel model) : model_(model) {}
    // When a packet written at `now` has gone out.
    TimePoint slot(TimePoint now);

private:
    LinkModel model_;
    Duration::rep event_ = 0;
    std::uint32_t used_ = 0;
};

}  // namespace kc::sim
