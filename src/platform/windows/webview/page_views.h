#pragma once
// What our web views do, whatever hosts them: serve the bundle under our
// origin, keep navigation to our pages, take commands only from them, and
// carry replies and events back through the outbox, per window.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/page_bundle.h"
#include "bridge/page_calls.h"
#include "bridge/page_outbox.h"
#include "ports/command_sink.h"
#include "ports/events.h"
#include "ports/opener.h"
#include "ports/task_runner.h"

namespace kc::platform::windows_desktop {

inline constexpr std::string_view kPageOrigin = bridge::kHttpsPageOrigin;

// The one thing the views need of a live page: a JSON message to it. Main thread.
class PageChannel {
public:
    virtual ~PageChannel() = default;
    virtual void post(const std::string& messageJson) = 0;
};

struct ServedPage {
    int status = 404;
    std::string_view body;
    std::string_view mimeType;
};

class PageViews final : public ports::EventSink {
public:
    using Permission = std::function<bool(std::string_view windowLabel, std::string_view command)>;

    PageViews(ports::TaskRunner& runner, ports::Opener& opener);

    void setDispatcher(const ports::CommandSink& dispatcher) { dispatcher_ = &dispatcher; }
    void setPermission(Permission permission) { mayCall_ = std::move(permission); }

    // Main thread. A window's page is reachable from attach until detach.
    void attach(const std::string& label, PageChannel& channel);
    void detach(const std::string& label);

    // Main thread, from the web view's own events.
    static ServedPage serve(std::string_view uri);
    // False cancels it; an outside address the user chose goes to the opener.
    bool allowNavigation(std::string_view uri, bool userInitiated);
    // New windows are always refused; an outside address the user chose goes to the opener.
    void refuseNewWindow(std::string_view uri, bool userInitiated);
    void received(const std::string& label, std::string_view sourceUri, const std::string& messageJson);

    // Any thread.
    void emit(std::string_view event, const json::Ordered& payload, const ports::EventTarget& target) override;

private:
    struct Page {
        PageChannel* channel = nullptr;
        bridge::SenderWarnings warned{};
    };

    void openOutside(std::string_view uri, bool userInitiated);
    void send(bridge::PageOutbox::Script message);
    void postWaiting();

    ports::TaskRunner& runner_;
    ports::Opener& opener_;
    const ports::CommandSink* dispatcher_ = nullptr;
    Permission mayCall_;
    std::map<std::string, Page, std::less<>> pages_;
    bridge::PageOutbox outbox_{1024};
};

}  // namespace kc::platform::windows_desktop
