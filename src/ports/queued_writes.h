#pragma once
// Data packets are written without response and may stay outstanding while
// more follow. A characteristic that can leave such writes in flight also
// implements QueuedWriter; any other one writes each packet to completion.
#include <memory>

#include "ports/gatt_central.h"

namespace kc::ports {

class PendingWrite {
public:
    virtual ~PendingWrite() = default;
    virtual bool finished() const = 0;
    // Blocks until the write completes, then gives how it ended.
    virtual GattStatus wait() = 0;
};

class QueuedWriter {
public:
    virtual ~QueuedWriter() = default;
    virtual GattResult<std::shared_ptr<PendingWrite>> writeQueued(const Bytes& value) = 0;
};

// A write that has already completed.
class CompletedWrite final : public PendingWrite {
public:
    explicit CompletedWrite(GattStatus status) : status_(std::move(status)) {}
    bool finished() const override { return true; }
    GattStatus wait() override { return status_; }

private:
    GattStatus status_;
};

}  // namespace kc::ports
