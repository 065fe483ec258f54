#pragma once
// The notification-area icon with its menu.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kc::ports {

enum class TrayItemKind { Action, Check, Separator };

struct TrayItem {
    std::string id;  // empty for separators
    TrayItemKind kind = TrayItemKind::Action;
    std::string text;
};

struct TrayDefinition {
    std::string title;  // also the tooltip where the desktop shows one
    std::vector<TrayItem> items;
};

struct TrayHandlers {
    std::function<void(std::string_view itemId)> onMenuItem;
    // The desktop's primary action on the icon, where it sends one.
    std::function<void()> onActivate;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual Status show(const TrayDefinition& definition, TrayHandlers handlers) = 0;
    // Sets the tick without running the menu handler.
    virtual void setChecked(std::string_view itemId, bool checked) = 0;
};

}  // namespace kc::ports
