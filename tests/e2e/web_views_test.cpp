// The web windows on a real X server: events by label, the command channel,
// and what happens to messages that are not calls.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.h"
#include "platform/linux/glib_task_runner.h"
#include "platform/linux/shell/web_views.h"
#include "support/log_capture.h"

// Every script text the web views hand to WebKit, caught on its way through
// WebKit's two ways of running script, which this program defines over the
// library's own. The test's own scripts go straight to the library.
namespace handed {
// Guards the two sets and the counter below, which the wrappers fill and the tests clear and read.
std::mutex mutex;
// A multiset keeps repeats, so a test can tell one text handed over many times from many different
// texts.
std::multiset<std::string> scripts;
std::multiset<std::string> functions;
// Arguments handed over floating: this WebKit never sinks them, so each would leak.
int floatingArguments = 0;

template <typename Function>
Function library(const char* name) {
    // RTLD_NEXT looks past this program to the next definition, which is WebKit's. An ordinary
    // lookup by name would find the wrapper below and make it call itself.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

const auto evaluate = library<decltype(&webkit_web_view_evaluate_javascript)>("webkit_web_view_evaluate_javascript");
const auto callFunction = library<decltype(&webkit_web_view_call_async_javascript_function)>(
    "webkit_web_view_call_async_javascript_function");
}  // namespace handed

extern "C" {
// C linkage gives this the library's own symbol name, so calls from the web views bind here first.
// It records the text and passes the arguments on unchanged.
void webkit_web_view_evaluate_javascript(WebKitWebView* view, const char* script, gssize length, const char* world,
                                         const char* uri, GCancellable* cancellable, GAsyncReadyCallback callback,
                                         gpointer data) {
    {
        std::lock_guard lock(handed::mutex);
        // A negative length means the script ends at its null byte; otherwise exactly that many
        // bytes are the script.
        handed::scripts.insert(length < 0 ? std::string(script) : std::string(script, static_cast<size_t>(length)));
    }
    handed::evaluate(view, script, length, world, uri, cancellable, callback, data);
}

void webkit_web_view_call_async_javascript_function(WebKitWebView* view, const char* body, gssize length,
                                                    GVariant* arguments, const char* world, const char* uri,
                                                    GCancellable* cancellable, GAsyncReadyCallback callback,
                                                    gpointer data) {
    {
        std::lock_guard lock(handed::mutex);
        handed::functions.insert(length < 0 ? std::string(body) : std::string(body, static_cast<size_t>(length)));
        // Checked before the call is passed on, while the reference is still as the caller left
        // it. A fresh g_variant_new result that nobody has sunk counts here.
        if (arguments && g_variant_is_floating(arguments)) ++handed::floatingArguments;
    }
    handed::callFunction(view, body, length, arguments, world, uri, cancellable, callback, data);
}
}

namespace kc::platform::linux_desktop {
namespace {

class NoOpener final : public ports::Opener {
public:
    Status openUri(const std::string&) override { return success(); }
    Status openFolder(const std::filesystem::path&) override { return success(); }
};

// Runs the main loop until the condition holds; real pages take real time.
bool spinUntil(const std::function<bool()>& done) {
    // The condition is tested before the deadline on each turn, so one that already holds succeeds
    // at once; after 20 seconds without it the result is false.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Doesn't block when nothing is pending, so the deadline is still checked on an idle loop
        // and changes made by other threads are noticed.
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// Relies on the web view being the window's direct child, and on the window still existing.
WebKitWebView* viewOf(GtkWidget* window) { return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))); }

class WebViewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Non-unique, so registering doesn't hand over to another running instance with the same
        // id. The one application serves the whole suite.
        application = gtk_application_new("com.kestrov.CompanionTest", G_APPLICATION_NON_UNIQUE);
        ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, nullptr));
    }

    // Sets up the commands first, then creates both windows, waits for both pages to load, and
    // only then installs the reporting script, since a page load would discard a script run
    // earlier.
    void SetUp() override {
        views = std::make_unique<WebViews>(application, runner, opener, false);
        dispatcher.add("seen", commands::RunsOn::Main,
                       [this](const commands::CommandArgs& args) -> commands::CommandResult {
                           std::lock_guard lock(mutex);
                           // Parsing into the sorted type puts "name" before "page", whatever
                           // order argsText wrote them in; the expected strings in the tests
                           // depend on that.
                           seen.push_back(json::compact(json::Sorted::parse(argsText(args))));
                           return json::Ordered(nullptr);
                       });
        // Runs off the main thread, so its result has to travel back before the page can be told.
        // The "from" value is what the page's settle wrapper reports.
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
                                 // The signal fires at several stages of a load; counting only the
                                 // finished one makes 2 mean both pages are done.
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
        // A test may have closed a window already, in which case the lookup gives null and there
        // is nothing to destroy. The windows go before the WebViews object that looks them up.
        for (const char* label : {"main", "overlay"})
            if (GtkWidget* window = views->window(label)) gtk_widget_destroy(window);
        views.reset();
    }

    static std::string argsText(const commands::CommandArgs& args) {
        const json::Value* page = args.find("page");
        const json::Value* name = args.find("name");
        // A missing argument becomes an empty string, so a malformed report shows up as a mismatch
        // in the test rather than a null access.
        return json::compact(json::Ordered{{"page", page ? page->string : ""}, {"name", name ? name->string : ""}});
    }

    void run(const char* label, const std::string& script) {
        bool finished = false;
        // Goes straight to the library, so the test's own scripts stay out of the handed sets.
        // Completion is all that is checked: the callback ignores the result, so a script that
        // throws still counts as finished.
        handed::evaluate(
            viewOf(views->window(label)), script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; }, &finished);
        ASSERT_TRUE(spinUntil([&] { return finished; }));
    }

    std::vector<std::string> seenNow() {
        // Returns a copy made under the lock, so a test can inspect it while more reports come in.
        std::lock_guard lock(mutex);
        return seen;
    }

    static inline GtkApplication* application = nullptr;
    int loaded = 0;
    // The runner is declared before the dispatcher because the dispatcher is constructed with it;
    // members are built in this order and destroyed in reverse.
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
    // Waiting here fixes which report is events[0]. An event that wrongly reached both pages would
    // also spoil the count of 3 below, or the entries compared after it.
    ASSERT_TRUE(spinUntil([&] { return seenNow().size() == 1; }));
    views->emit("settings:changed", json::Ordered{{"theme", "dark"}}, ports::EventTarget::all());
    ASSERT_TRUE(spinUntil([&] { return seenNow().size() == 3; })) << ::testing::PrintToString(seenNow());
    auto events = seenNow();
    EXPECT_EQ(events[0], R"({"name":"feedback:view","page":"/overlay.html"})");
    // The two pages are free to report in either order, so only the reports after the first are
    // sorted before comparing.
    std::sort(events.begin() + 1, events.end());
    EXPECT_EQ(events[1], R"({"name":"settings:changed","page":"/index.html"})");
    EXPECT_EQ(events[2], R"({"name":"settings:changed","page":"/overlay.html"})");
}

// What the main page's receiver was handed so far, as JSON: see receiveIntoPage.
std::string received(WebKitWebView* view) {
    // Lives on this stack frame and is filled by the callback while the loop below spins.
    struct Wait {
        std::string text;
        bool finished = false;
    } wait;
    handed::evaluate(
        view, "JSON.stringify(window.received)", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            // On failure the text stays empty, but finished is still set, so the wait ends. If
            // window.received is undefined the text is "undefined", which the caller's parse
            // rejects.
            if (JSCValue* value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
                char* text = jsc_value_to_string(value);
                w->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            w->finished = true;
        },
        &wait);
    EXPECT_TRUE(spinUntil([&] { return wait.finished; }));
    return wait.text;
}

TEST_F(WebViewsTest, EveryMessageReachesThePageWholeInOrderThroughOneScript) {
    // Replaces the reporting accessor from SetUp, which was left configurable for this. Messages
    // to the main page now collect in window.received, and the property isn't writable, so the
    // page can't assign its own receiver over it.
    run("main", R"((() => {
        window.received = [];
        const receiver = {
            // The page's own reads at start may settle meanwhile: only the test's call counts.
            settle: (id, ok, value) => id === 7 && window.received.push({id, ok, value}),
            event: (name, payload) => window.received.push({name, payload}),
        };
        Object.defineProperty(window, "__KESTROV__", {configurable: true, value: receiver});
    })())");
    {
        // Drops what was recorded while the pages started, so the checks at the end cover just the
        // messages sent from here on.
        std::lock_guard lock(handed::mutex);
        handed::scripts.clear();
        handed::functions.clear();
        handed::floatingArguments = 0;
    }
    // These would break if pasted into script text: quotes, a closing script tag, and line
    // separators. The second would end its string literal and set window.received to null.
    const std::vector<json::Ordered> payloads{
        json::Ordered{{"kind", "voice"}, {"text", "\"click\""}},
        json::Ordered(std::string("\");window.received=null;//</script>\u2028\u2029")),
        json::Ordered{{"labels", json::Ordered::array({1, 2.5, nullptr, true})}, {"text", "\u201cnext tab\u201d \\"}},
        // Arrives as the replacement character, as JSON writes such a byte out.
        json::Ordered(std::string("bad \xff byte")),
    };
    for (const json::Ordered& payload : payloads) views->emit("kestrov:event", payload, ports::EventTarget::all());
    run("main", R"(window.webkit.messageHandlers.kestrov.postMessage({id: 7, command: "seen", args: {page: "p"}});)");
    // Four events and the settling of call 7 make five entries.
    const std::size_t expected = payloads.size() + 1;
    std::string text;
    ASSERT_TRUE(spinUntil([&] {
        text = received(viewOf(views->window("main")));
        // Parsing without exceptions gives a discarded value for text that isn't JSON yet, which
        // fails the array test and leads to another read.
        json::Sorted parsed = json::Sorted::parse(text, nullptr, false);
        return parsed.is_array() && parsed.size() == expected;
    })) << text;
    json::Sorted got = json::Sorted::parse(text);
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(got[i]["name"], "kestrov:event") << i;
        // The expected payload goes through the same writer and parser, so key order doesn't
        // matter and the bad byte is the replacement character on both sides.
        EXPECT_EQ(got[i]["payload"], json::Sorted::parse(json::compact(payloads[i]))) << i;
    }
    // The call was posted after the events, so its answer must be the last entry, at index 4. The
    // value is null because "seen" returns null.
    EXPECT_EQ(json::compact(got[payloads.size()]), R"({"id":7,"ok":true,"value":null})");

    // Each new script text costs the page's process memory for as long as it runs, and
    // labels come by the thousand: every message goes through the same text.
    std::lock_guard lock(handed::mutex);
    // The message after the check is evaluated only when it fails, which is when the set has a
    // first element to show.
    EXPECT_TRUE(handed::scripts.empty()) << *handed::scripts.begin();
    ASSERT_FALSE(handed::functions.empty());
    // If the first text occurs as often as there are entries, all entries are the same text.
    EXPECT_EQ(handed::functions.count(*handed::functions.begin()), handed::functions.size());
    EXPECT_EQ(handed::floatingArguments, 0);
}

TEST_F(WebViewsTest, AClosedWindowMissesEvents) {
    gtk_widget_destroy(views->window("overlay"));
    EXPECT_EQ(views->window("overlay"), nullptr);
    views->emit("feedback:view", json::Ordered::object(), ports::EventTarget::window("overlay"));
    // Acts as a marker: once the main page reports this one, the earlier event has had its turn,
    // and the exact comparison shows that it left no report.
    views->emit("kestrov:update", json::Ordered::object(), ports::EventTarget::all());
    ASSERT_TRUE(spinUntil([&] { return !seenNow().empty(); }));
    EXPECT_EQ(seenNow(), std::vector<std::string>{R"({"name":"kestrov:update","page":"/index.html"})"});
}

TEST_F(WebViewsTest, EventsFromOtherThreadsArrive) {
    // The thread is joined before the main loop runs again, so an emit that waited for the main
    // thread would hang here.
    std::thread([this] {
        views->emit("kestrov:state", json::Ordered{{"connection", "searching"}}, ports::EventTarget::window("main"));
    }).join();
    ASSERT_TRUE(spinUntil([&] { return seenNow().size() == 1; }));
    EXPECT_EQ(seenNow()[0], R"({"name":"kestrov:state","page":"/index.html"})");
}

TEST_F(WebViewsTest, WorkerResultsSettleTheCallById) {
    run("main", R"(window.webkit.messageHandlers.kestrov.postMessage({id: 41, command: "slow", args: {}});)");
    ASSERT_TRUE(spinUntil([&] { return !seenNow().empty(); }));
    // The wrapper reports a settled call 41 as id and outcome in "page" and the result's "from" in
    // "name", so this shows both the id and the worker's value coming back.
    EXPECT_EQ(seenNow()[0], R"({"name":"worker","page":"41:true"})");
}

TEST_F(WebViewsTest, MessagesThatAreNotCallsAreDroppedAndLoggedOnce) {
    testing::LogCapture log;
    // The four junk values are a string, an object whose id is a string, one without an id, and an
    // array. The valid call posted last marks the point where they have been handled.
    run("main", R"(for (const junk of ["junk", {id: "1", command: "seen"}, {command: "seen"}, [1, 2]])
                       window.webkit.messageHandlers.kestrov.postMessage(junk);
                   window.webkit.messageHandlers.kestrov.postMessage({id: 2, command: "seen", args: {page: "ok"}});)");
    ASSERT_TRUE(spinUntil([&] { return !seenNow().empty(); }));
    EXPECT_EQ(seenNow().size(), 1u);
    auto lines = log.lines();
    // Four messages were dropped, yet the warning must appear exactly once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "[WARN][kestrov_companion_lib] dropped a page message that isn't a command call"),
              1);
}

}  // namespace
}  // namespace kc::platform::linux_desktop
