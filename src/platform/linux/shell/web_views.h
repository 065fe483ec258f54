#pragma once
// Our web windows: pages served from the bundle, the command channel from
// those pages to the dispatcher, and events back to them.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bridge/page_outbox.h"
#include "ports/command_sink.h"
#include "ports/events.h"
#include "ports/opener.h"
#include "ports/shell.h"
#include "ports/task_runner.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace kc::platform::linux_desktop {

class WebViews final : public ports::EventSink {
public:
    struct Window;

    // automation: let WebKitWebDriver drive the main view (tests only).
    WebViews(GtkApplication* application, ports::TaskRunner& runner, ports::Opener& opener, bool automation);
    ~WebViews() override;
    WebViews(const WebViews&) = delete;
    WebViews& operator=(const WebViews&) = delete;

    void setDispatcher(const ports::CommandSink& dispatcher) { dispatcher_ = &dispatcher; }
    // Which window may call which command; each page's own allow-list unless a test says otherwise.
    using Permission = std::function<bool(std::string_view windowLabel, std::string_view command)>;
    void setPermission(Permission permission) { mayCall_ = std::move(permission); }

    // Loads the main page when something needs it before the window was first shown.
    void onMainViewNeeded(std::function<void()> build) { needMainView_ = std::move(build); }

    // The overlay page reports each label it has painted (its text); for measuring, and only in a build
    // with the test hooks. The member stays in every build so that the class is the same for all who include it.
    void onLabelPainted(std::function<void(std::string text)> painted) { labelPainted_ = std::move(painted); }
    // Main thread only.
    void reloadPage(const std::string& label);

    // Main thread only. A web view showing a page of the bundle, wired to the
    // bridge and addressed by its label; the caller puts it in a window.
    Result<WebKitWebView*, std::string> createView(const std::string& label, const std::string& page);
    // A plain window around such a view.
    Result<ports::NativeWindow, std::string> create(const ports::WebWindowOptions& options);
    GtkWidget* window(const std::string& label) const;

    // Any thread.
    void emit(std::string_view event, const json::Ordered& payload, const ports::EventTarget& target) override;

    // Called by the shell's message handler.
    void received(const std::shared_ptr<Window>& window, const std::string& messageJson);

private:
    WebKitWebContext* context();
    // Messages reach the pages through the outbox, in the order they were made.
    void send(bridge::PageOutbox::Script message);
    void runWaitingScripts();
    void deliver(const std::string& label, const std::string& message);

    GtkApplication* application_;
    ports::TaskRunner& runner_;
    ports::Opener& opener_;
    bool automation_;
    WebKitWebContext* context_ = nullptr;
    const ports::CommandSink* dispatcher_ = nullptr;
    Permission mayCall_;
    std::function<void()> needMainView_;
    std::function<void(std::string)> labelPainted_;
    std::map<std::string, std::shared_ptr<Window>> windows_;
    bridge::PageOutbox outbox_{1024};
};

}  // namespace kc::platform::linux_desktop
