/*
 * Works out a link's data rate and gives each packet a connection event, moving to the next event
 * when one is full.
 */
#include "sim/link_model.h"

#include "firmware/update_messages.h"

namespace kc::sim {

double LinkModel::capacity() const {
    const double perPacket = static_cast<double>(firmware::packetDataSize(mtu));
    return perPacket * packetsPerInterval / std::chrono::duration<double>(interval).count();
}

TimePoint LinkPacer::slot(TimePoint now) {
    // Rounds up to an event boundary: with a 7.5 ms interval, 8 ms gives event 2, at 15 ms.
    const auto event = (now.time_since_epoch() + model_.interval - Duration(1)) / model_.interval;
    if (event > event_) {
        event_ = event;
        used_ = 0;
    }
    if (used_ == model_.packetsPerInterval) {
        ++event_;
        used_ = 0;
    }
    ++used_;
    return TimePoint(model_.interval * event_);
}

}  // namespace kc::sim
