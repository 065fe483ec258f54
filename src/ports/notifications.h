#pragma once
// A desktop notification: shown beside the other programs' notifications,
// never modal; choosing it opens the main window.
#include <string>

namespace kc::ports {

struct DesktopNotice {
    std::string id;  // a later notice with the same id replaces the earlier one
    std::string title;
    std::string body;
};

class Notifications {
public:
    virtual ~Notifications() = default;
    // Any thread; a desktop without notifications drops it.
    virtual void show(const DesktopNotice& notice) = 0;
};

}  // namespace kc::ports
