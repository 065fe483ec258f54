// Our web views' rules, against fake pages: what is served under our origin,
// where a page may go, whose commands run, and how replies and events reach
// each window.
#include "platform/windows/webview/page_views.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

#include "json/write.h"
#include "support/log_capture.h"

namespace kc::platform::windows_desktop {
namespace {

// Drives PageViews with fake pages, a fake opener, a recording dispatcher and a hand-run
// main-thread queue, then checks what each of them recorded. A page message enters through the
// fixture's call(); an accepted one stops at the dispatcher, which keeps the reply callback until
// a test invokes it. Replies and events reach a page through queued main-thread tasks, so a test
// must call runMain() before it can expect messages. Captured log lines are checked too, since
// several refusals show up as a single warning.
struct RecordedPage final : PageChannel {
    std::vector<json::Sorted> messages;
    void post(const std::string& messageJson) override { messages.push_back(json::Sorted::parse(messageJson)); }
};

struct RecordingOpener final : ports::Opener {
    std::vector<std::string> opened;
    Status openUri(const std::string& uri) override {
        opened.push_back(uri);
        return success();
    }
    Status openFolder(const std::filesystem::path&) override { return success(); }
};

// The main thread's queue, run when the test says: as a busy UI thread would.
struct QueuedRunner final : ports::TaskRunner {
    std::deque<std::function<void()>> main;
    // Stores the task without running it, so a test can look at the pages before the main thread
    // gets its turn. There is no lock: tests that post from another thread join it before they
    // touch the queue.
    void runOnMain(std::function<void()> task) override { main.push_back(std::move(task)); }
    void runOnWorker(std::function<void()> task) override { task(); }
    void runMain() {
        // Each task leaves the queue before it runs, so a task that posts another doesn't disturb
        // the loop, and the new one runs in the same drain.
        while (!main.empty()) {
            auto task = std::move(main.front());
            main.pop_front();
            task();
        }
    }
};

struct RecordingDispatcher final : ports::CommandSink {
    struct Call {
        std::string name;
        std::string args;
    };
    // Mutable because dispatch() is const. calls and replies grow together, so replies[i] answers
    // calls[i].
    mutable std::vector<Call> calls;
    mutable std::vector<ports::Reply> replies;
    void dispatch(const std::string& name, std::string_view argsJson, ports::Reply reply) const override {
        // The arguments arrive as a view, so they are copied to stay readable after the call
        // returns.
        calls.push_back({name, std::string(argsJson)});
        replies.push_back(std::move(reply));
    }
};

const std::string kMain = "https://kestrov-companion.example/index.html";
const std::string kOverlay = "https://kestrov-companion.example/overlay.html";

class PageViewsTest : public ::testing::Test {
protected:
    // The body runs once every member is built, so the pages can be attached here although they
    // are declared after views.
    PageViewsTest() {
        views.setDispatcher(dispatcher);
        views.attach("main", mainPage);
        views.attach("overlay", overlayPage);
    }

    void call(const std::string& label, const std::string& source, const std::string& message) {
        views.received(label, source, message);
    }

    QueuedRunner runner;
    RecordingOpener opener;
    RecordingDispatcher dispatcher;
    // Declared after the runner and the opener it is given, so both exist before it and outlive
    // it.
    PageViews views{runner, opener};
    RecordedPage mainPage;
    RecordedPage overlayPage;
    testing::LogCapture log;
};

TEST_F(PageViewsTest, ServesTheBundleUnderOurOriginAndAnswersEverythingElseThereWithNotFound) {
    struct Case {
        std::string uri;
        int status;
        std::string_view mime;
    } cases[] = {
        {kMain, 200, "text/html"},
        {"https://kestrov-companion.example/", 200, "text/html"},
        {kOverlay + "?reload=1#top", 200, "text/html"},
        {"https://kestrov-companion.example/favicon.svg", 200, "image/svg+xml"},
        {"https://kestrov-companion.example/missing.js", 404, ""},
        {"https://kestrov-companion.example/../index.html", 404, ""},
        {"https://kestrov-companion.example/%2e%2e/secrets", 404, ""},
        {"https://kestrov-companion.example.evil.com/index.html", 404, ""},
        {"http://kestrov-companion.example/index.html", 404, ""},
    };
    // The table covers near misses as well as plain ones: a query and fragment still find
    // overlay.html, while our host name as the mere start of a longer one, or plain http, gets
    // 404.
    for (const auto& c : cases) {
        ServedPage served = PageViews::serve(c.uri);
        EXPECT_EQ(served.status, c.status) << c.uri;
        EXPECT_EQ(served.mimeType, c.mime) << c.uri;
        // Ties the body to the status in both directions: a 200 must carry content and a 404 must
        // carry none.
        EXPECT_EQ(served.body.empty(), c.status != 200) << c.uri;
    }
}

TEST_F(PageViewsTest, NavigationStaysOnOurPagesAndOnlyAUsersLinkGoesOutThroughTheOpener) {
    // allowed and opened are separate outcomes. A user's link to the lookalike host is refused in
    // our window yet handed to the opener like any outside site, while javascript: and file: get
    // neither.
    struct Case {
        std::string uri;
        bool user;
        bool allowed;
        bool opened;
    } cases[] = {
        {kMain, false, true, false},
        {kOverlay, false, true, false},
        {"https://kestrov.example/manual", true, false, true},
        {"mailto:support@kestrov.example", true, false, true},
        {"https://kestrov.example/manual", false, false, false},  // a script's redirect, not the user
        {"javascript:alert(1)", true, false, false},
        {"file:///C:/Windows/win.ini", true, false, false},
        {"https://kestrov-companion.example.evil.com/index.html", true, false, true},
        {"about:blank", false, false, false},
    };
    for (const auto& c : cases) {
        // The opener is shared by all cases, so it is emptied to make the comparison below cover
        // this URI alone.
        opener.opened.clear();
        EXPECT_EQ(views.allowNavigation(c.uri, c.user), c.allowed) << c.uri;
        EXPECT_EQ(opener.opened, c.opened ? std::vector<std::string>{c.uri} : std::vector<std::string>{}) << c.uri;
    }
    std::vector<std::string> lines = log.lines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "[WARN][kestrov_companion_lib] refused to load javascript:alert(1)"), 1);
    // about:blank is refused in the table as well, but must leave no line in the log.
    for (const std::string& line : lines) EXPECT_EQ(line.find("about:blank"), std::string::npos) << line;
}

TEST_F(PageViewsTest, NewWindowsAreRefusedAndAUsersOutsideLinkOpensInTheBrowser) {
    views.refuseNewWindow("https://kestrov.example/", true);
    views.refuseNewWindow("https://kestrov.example/popup", false);
    views.refuseNewWindow(kMain, true);
    // One of three requests gets out: the script's popup is not a user's click, and our own page
    // isn't an outside link.
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://kestrov.example/"});
}

TEST_F(PageViewsTest, CommandsRunOnlyFromOurOwnDocuments) {
    for (const std::string& source : {std::string("https://evil.example/"), std::string("about:blank"),
                                      std::string("kestrov://app/index.html"), std::string()})
        call("main", source, R"({"id":1,"command":"set_theme","args":{"theme":"dark"}})");
    EXPECT_TRUE(dispatcher.calls.empty());
    // Draining the queue shows that a foreign document gets no error reply either, only silence.
    runner.runMain();
    EXPECT_TRUE(mainPage.messages.empty());
    std::vector<std::string> lines = log.lines();
    // Four commands were dropped but one line is logged, and it names the first source.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0],
              "[WARN][kestrov_companion_lib] dropped a command from a page that isn't ours: https://evil.example/");

    // A fragment after the address doesn't make the document foreign, so this call goes through.
    call("main", kMain + "#status", R"({"id":2,"command":"set_theme","args":{"theme":"dark"}})");
    ASSERT_EQ(dispatcher.calls.size(), 1U);
    EXPECT_EQ(dispatcher.calls[0].name, "set_theme");
    EXPECT_EQ(dispatcher.calls[0].args, R"({"theme":"dark"})");
}

TEST_F(PageViewsTest, AReplyGoesToTheWindowThatAskedWithItsIdOnceTheMainThreadRuns) {
    call("main", kMain, R"({"id":7,"command":"get_settings"})");
    call("main", kMain, R"({"id":8,"command":"kestrov_set_setting","args":{"key":"x","value":1}})");
    // Checked with ASSERT because the threads below index into replies.
    ASSERT_EQ(dispatcher.replies.size(), 2U);
    // Workers answer from their own threads, in any order.
    std::thread([&] {
        // Answers id 8 before id 7. Joining each thread before starting the next fixes that order.
        dispatcher.replies[1](ports::CommandResult(failed(std::string("Kestrov has no setting x"))));
    }).join();
    std::thread([&] { dispatcher.replies[0](json::Ordered{{"theme", "light"}}); }).join();
    EXPECT_TRUE(mainPage.messages.empty());

    runner.runMain();
    ASSERT_EQ(mainPage.messages.size(), 2U);
    // Messages come in the order of the answers, not of the calls: 8, then 7. A failure carries
    // its text in value with ok false.
    EXPECT_EQ(mainPage.messages[0], json::Sorted::parse(R"({"id":8,"ok":false,"value":"Kestrov has no setting x"})"));
    EXPECT_EQ(mainPage.messages[1], json::Sorted::parse(R"({"id":7,"ok":true,"value":{"theme":"light"}})"));
    EXPECT_TRUE(overlayPage.messages.empty());
}

TEST_F(PageViewsTest, EachWindowMayCallOnlyWhatItsPageUses) {
    call("overlay", kOverlay, R"({"id":1,"command":"feedback_view"})");
    call("overlay", kOverlay, R"({"id":2,"command":"set_theme","args":{"theme":"dark"}})");
    // Only feedback_view gets through; set_theme, which the main window may call, is stopped
    // before the dispatcher.
    ASSERT_EQ(dispatcher.calls.size(), 1U);
    EXPECT_EQ(dispatcher.calls[0].name, "feedback_view");
    runner.runMain();
    // One message, not two: the recording dispatcher never answers id 1, so what arrives is the
    // refusal of id 2. Unlike a foreign page, our own page is told why.
    ASSERT_EQ(overlayPage.messages.size(), 1U);
    EXPECT_EQ(overlayPage.messages[0],
              json::Sorted::parse(R"({"id":2,"ok":false,"value":"Command set_theme not allowed by ACL"})"));
}

TEST_F(PageViewsTest, MessagesThatAreNotCallsAreDroppedWithOneLineAndUnpairedSurrogatesAreRefused) {
    // Four ways not to be a call: no JSON, no object, no id, and an id that is a string instead of
    // a number. Without a usable id there is nothing to address a reply to.
    for (const char* message : {"not json", "[1,2]", R"({"command":"get_settings"})", R"({"id":"1","command":"x"})"})
        call("main", kMain, message);
    EXPECT_TRUE(dispatcher.calls.empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "[WARN][kestrov_companion_lib] dropped a page message that isn't a command call"});

    // The raw string passes the escape on as written, so the parser meets a high surrogate with no
    // partner. This message has a valid id, so it is answered with an error instead of just
    // dropped.
    call("main", kMain, R"({"id":3,"command":"set_theme","args":{"theme":"\ud800"}})");
    EXPECT_TRUE(dispatcher.calls.empty());
    runner.runMain();
    ASSERT_EQ(mainPage.messages.size(), 1U);
    EXPECT_EQ(mainPage.messages[0]["ok"], false);
    EXPECT_NE(mainPage.messages[0]["value"].get<std::string>().find("unpaired UTF-16 surrogate"), std::string::npos);
}

TEST_F(PageViewsTest, EventsReachEveryWindowOrTheOneNamedInTheOrderMade) {
    // Emitted away from the main thread, as real sources may do; the join completes all three
    // before the queue is drained.
    std::thread([&] {
        views.emitAll("kestrov:state", json::Ordered{{"connection", "connected"}});
        views.emit("feedback:view", json::Ordered{{"labels", json::Ordered::array()}},
                   ports::EventTarget::window("overlay"));
        views.emitAll("settings:changed", json::Ordered{{"theme", "dark"}});
    }).join();
    runner.runMain();
    auto names = [](const RecordedPage& page) {
        std::vector<std::string> out;
        for (const auto& m : page.messages) out.push_back(m["event"]);
        return out;
    };
    // The targeted event is missing here, and the two broadcasts around it keep their order.
    EXPECT_EQ(names(mainPage), (std::vector<std::string>{"kestrov:state", "settings:changed"}));
    EXPECT_EQ(names(overlayPage), (std::vector<std::string>{"kestrov:state", "feedback:view", "settings:changed"}));
    EXPECT_EQ(mainPage.messages[0]["payload"], json::Sorted::parse(R"({"connection":"connected"})"));
}

TEST_F(PageViewsTest, AWindowThatIsGoneMissesEventsAndItsCommandsAreIgnored) {
    views.detach("overlay");
    views.emitAll("kestrov:state", json::Ordered::object());
    call("overlay", kOverlay, R"({"id":1,"command":"feedback_view"})");
    runner.runMain();
    EXPECT_TRUE(overlayPage.messages.empty());
    EXPECT_TRUE(dispatcher.calls.empty());
    // The window still attached gets the broadcast, so detaching one leaves the other working.
    EXPECT_EQ(mainPage.messages.size(), 1U);
}

TEST_F(PageViewsTest, ABusyMainThreadDropsOnlyTheOldestDeviceEvents) {
    constexpr int kFlood = 1500;
    // Nothing drains the queue during the loop, so the events pile up past the limit of 1024.
    for (int i = 0; i < kFlood; ++i) views.emitAll("kestrov:event", json::Ordered{{"n", i}});
    views.emitAll("kestrov:state", json::Ordered{{"last", true}});
    runner.runMain();
    // 1024 kestrov:event messages survive, plus the kestrov:state sent last: 1025.
    ASSERT_EQ(mainPage.messages.size(), 1025U);
    // 1500 - 1024 = 476 were dropped, numbers 0 to 475, so the first one left carries n = 476.
    EXPECT_EQ(mainPage.messages.front()["payload"]["n"], kFlood - 1024);
    EXPECT_EQ(mainPage.messages.back()["event"], "kestrov:state");
    std::vector<std::string> lines = log.lines();
    // One line sums up all 476 drops, rather than a line for each.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], "[WARN][kestrov_companion_lib] the window falls behind Kestrov's events: dropped the oldest " +
                            std::to_string(kFlood - 1024));
}

}  // namespace
}  // namespace kc::platform::windows_desktop
