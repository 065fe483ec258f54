#pragma once
// The transfer's names for the port's outstanding writes.
#include "ports/queued_writes.h"

namespace kc::firmware {

using ports::CompletedWrite;
using ports::PendingWrite;
using ports::QueuedWriter;

}  // namespace kc::firmware
