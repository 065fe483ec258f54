// The web windows on a real X server: events by label, the command channel,
// and what happens to messages that are not calls.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/dispatcher.h"
#include "platform/linux/glib_task_runner.h"
#include "platform/linux/shell/web_views.h"
#include "support/log_capture.h"

namespace kc::platform::linux_desktop {
namespace {

class NoOpener final : public ports::Opener {
public:
    Status openUri(const std::string&) override { return success(); }
    Status openFolder(const std::filesystem::path&) override { return success(); }
};

// Runs the main loop until the condition holds; real pages take real time.
bool spinUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

WebKitWebView* viewOf(GtkWidget* window) { return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))); }

class WebViewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        application = gtk_application_new("com.kestrov.CompanionTest", G_APPLICATION_NON_UNIQUE);
        ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, nullptr));
    }

    void SetUp() override {
        views = std::make_unique<WebViews>(application, runner, opener, false);
        dispatcher.add("seen", commands::RunsOn::Main,
                       [this](const commands::CommandArgs& args) -> commands::CommandResult {
                           std::lock_guard lock(mutex);
                           seen.push_back(json::compact(json::Sorted::parse(argsText(args))));
                           return json::Ordered(nullptr);
                       });
        dispatcher.add("slow", commands::RunsOn::Worker, [](const commands::CommandArgs&) -> commands::CommandResult {
            return json::Ordered{{"from", "worker"}};
        });
        views->setDispatcher(dispatcher);
        // Both pages report through the test's own command.
        views->setPermission([](std::string_view, std::string_view) { return true; });
        for (auto [label, page] : {std::pair{"main", "index.html"}, std::pair{"overlay", "overlay.html"}}) {
            ports::WebWindowOptions options;
            options.label = label;
            options.page = page;
            options.title = label;
            options.visible = false;
            ASSERT_TRUE(views->create(options));
            g_signal_connect(viewOf(views->window(label)), "load-changed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                                 if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(count);
                             }),
                             &loaded);
        }
        ASSERT_TRUE(spinUntil([&] { return loaded == 2; }));
        for (const char* label : {"main", "overlay"}) {
            // Report events, and the settling of call 41, back through the command channel,
            // naming the page, whenever the page installs its receiver.
            run(label, R"((() => {
                const post = (args) => window.webkit.messageHandlers.kestrov.postMessage({id: 0, command: "seen", args});
                const wrap = (receiver) => Object.assign(receiver || {}, {
                    event: (name, payload) => post({page: location.pathname, name, payload}),
                    settle: (id, ok, value) => id === 41 && post({page: id + ":" + ok, name: value && value.from}),
                });
                let current = wrap(window.__KESTROV__);
                Object.defineProperty(window, "__KESTROV__", {
                    configurable: true, get: () => current, set: (r) => { current = wrap(r); }});
            })())");
        }
    }

    void TearDown() override {
        for (const char* label : {"main", "overlay"})
            if (GtkWidget* window = views->window(label)) gtk_widget_destroy(window);
        views.reset();
    }

    static std::string argsText(const commands::CommandArgs& args) {
        const json::Value* page = args.find("page");
        const json::Value* name = args.find("name");
        return json::compact(json::Ordered{{"page", page ? page->string : ""}, {"name", name ? name->string : ""}});
    }

    void run(const char* label, const std::string& script) {
        bool finished = false;
        webkit_web_view_evaluate_javascript(
            viewOf(views->window(label)), script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; }, &finished);
        ASSERT_TRUE(spinUntil([&] { return finished; }));
    }

    std::vector<std::string> seenNow() {
        std::lock_guard lock(mutex);
        return seen;
    }

    static inline GtkApplication* application = nullptr;
    int loaded = 0;
    GlibTaskRunner runner;
    NoOpener opener;
    commands::Dispatcher dispatcher{runner};
    std::unique_ptr<WebViews> views;
    std::mutex mutex;
    std::vector<std::string> seen;
};

TEST_F(WebViewsTest, EventsGoToTheLabelledWindowOrToAll) {
    views->emit("feedback:view", json::Ordered{{"labels", json::Ordered::array()}},
                ports::EventTarget::window("overlay"));
    ASSERT_TRUE(spinUntil([&] { return seenNow().size() == 1; }));
    views->emit("settings:changed", json::Ordered{{"theme", "dark"}}, ports::EventTarget::all());
    ASSERT_TRUE(spinUntil([&] { return seenNow().size() == 3; })) << ::testing::PrintToString(seenNow());
    auto events = seenNow();
    EXPECT_EQ(events[0], R"({"name":"feedback:view","page":"/overlay.html"})");
    std::sort(events.begin() + 1, events.end());
    EXPECT_EQ(events[1], R"({"name":"settings:changed","page":"/index.html"})");
    EXPECT_EQ(events[2], R"({"name":"settings:changed","page":"/overlay.html"})");
}

TEST_F(WebViewsTest, AClosedWindowMissesEvents) {
    gtk_widget_destroy(views->window("overlay"));
    EXPECT_EQ(views->window("overlay"), nullptr);
    views->emit("feedback:view", json::Ordered::object(), ports::EventTarget::window("overlay"));
    views->emit("kestrov:update", json::Ordered::object(), ports::EventTarget::all());
    ASSERT_TRUE(spinUntil([&] { return !seenNow().empty(); }));
    EXPECT_EQ(seenNow(), std::vector<std::string>{R"({"name":"kestrov:update","page":"/index.html"})"});
}

TEST_F(WebViewsTest, EventsFromOtherThreadsArrive) {
    std::thread([this] {
        views->emit("kestrov:state", json::Ordered{{"connection", "searching"}}, ports::EventTarget::window("main"));
    }).join();
    ASSERT_TRUE(spinUntil([&] { return seenNow().size() == 1; }));
    EXPECT_EQ(seenNow()[0], R"({"name":"kestrov:state","page":"/index.html"})");
}

TEST_F(WebViewsTest, WorkerResultsSettleTheCallById) {
    run("main", R"(window.webkit.messageHandlers.kestrov.postMessage({id: 41, command: "slow", args: {}});)");
    ASSERT_TRUE(spinUntil([&] { return !seenNow().empty(); }));
    EXPECT_EQ(seenNow()[0], R"({"name":"worker","page":"41:true"})");
}

TEST_F(WebViewsTest, MessagesThatAreNotCallsAreDroppedAndLoggedOnce) {
    testing::LogCapture log;
    run("main", R"(for (const junk of ["junk", {id: "1", command: "seen"}, {command: "seen"}, [1, 2]])
                       window.webkit.messageHandlers.kestrov.postMessage(junk);
                   window.webkit.messageHandlers.kestrov.postMessage({id: 2, command: "seen", args: {page: "ok"}});)");
    ASSERT_TRUE(spinUntil([&] { return !seenNow().empty(); }));
    EXPECT_EQ(seenNow().size(), 1u);
    auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "[WARN][kestrov_companion_lib] dropped a page message that isn't a command call"),
              1);
}

}  // namespace
}  // namespace kc::platform::linux_desktop
