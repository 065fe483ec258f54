#pragma once
// The per-user entry that starts the app with the session, in the tray.
#include "common/result.h"

namespace kc::ports {

class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Result<bool> isEnabled() = 0;
    virtual Status enable() = 0;
    virtual Status disable() = 0;
};

}  // namespace kc::ports
