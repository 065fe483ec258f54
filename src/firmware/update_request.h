#pragma once
// How the firmware commands reach the connection loop: a start or a cancel,
// handed through a slot that the running loop fills. An empty slot means no
// device to update.
#include <functional>
#include <mutex>
#include <variant>

#include "firmware/firmware_image.h"

namespace kc::firmware {

struct StartUpdate {
    FirmwareImage image;
};
struct CancelUpdate {};
using UpdateRequest = std::variant<StartUpdate, CancelUpdate>;

class UpdateRequestSlot {
public:
    // The sender returns whether its queue accepted the request.
    using Sender = std::function<bool(UpdateRequest)>;

    void fill(Sender sender) {
        std::lock_guard lock(mutex_);
        sender_ = std::move(sender);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        sender_ = nullptr;
    }
    // Held while sending, so a slot being cleared never races a hand-over.
    bool send(UpdateRequest request) {
        std::lock_guard lock(mutex_);
        return sender_ ? sender_(std::move(request)) : false;
    }

private:
    std::mutex mutex_;
    Sender sender_;
};

}  // namespace kc::firmware
