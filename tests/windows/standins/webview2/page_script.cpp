/*
 * Plays the steps of a scripted page against a view and writes a record line for each outcome. The
 * script file is read once and shared by the views; each view takes the list named after its page.
 * run() starts steps in order until start() returns false, which leaves waiting_ saying what must
 * happen next. From there posted(), changed() and loaded() are the ways back in: they check that
 * the wait is over, write the outcome, move next_ on and call run() again.
 */
#include "page_script.h"

#include <cstdio>
#include <map>

#include "web_view.h"

namespace standin {

namespace {

Json readScript() {
    wchar_t name[MAX_PATH]{};
    // With the variable unset there is no script at all, so pages load without playing anything
    // and no fault is recorded.
    if (GetEnvironmentVariableW(L"KESTROV_WEBVIEW2_STANDIN_SCRIPT", name, MAX_PATH) == 0) return Json::object();
    FILE* file = _wfopen(name, L"rb");
    if (!file) {
        fault("no page script at " + utf8(name));
        return Json::object();
    }
    std::string text;
    char chunk[4096];
    for (size_t read; (read = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, read);
    std::fclose(file);
    // The flags turn exceptions off and allow comments in the file. A syntax error gives a
    // discarded value, which isn't an object, so it ends in the same fault as a wrong top level.
    Json script = Json::parse(text, nullptr, false, true);
    if (!script.is_object()) fault("the page script is not a JSON object");
    return script.is_object() ? script : Json::object();
}

COREWEBVIEW2_PROCESS_FAILED_KIND failureKind(const std::string& name) {
    if (name == "unresponsive") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
    if (name == "browser") return COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
}

const Json& script() {
    // Read at first use and kept for the life of the process, so a bad file is reported once and
    // later changes to it go unseen.
    static const Json read = readScript();
    return read;
}

}  // namespace

// A missing key gives null, and a loop over null runs zero times, so callers can iterate over the
// result without checking it.
Json scriptSetting(const std::string& key) { return script().value(key, Json()); }

std::unique_ptr<PageScript> PageScript::load(WebView& view) {
    const Json& script = standin::script();
    static std::map<std::string, int> views;
    // The count is per page name over the whole process: the first view of "main.html" plays
    // "main.html", the second and any later one "main.html again".
    const std::string name = views[view.page()]++ == 0 ? view.page() : view.page() + " again";
    auto steps = script.find(name);
    if (steps == script.end() || !steps->is_array()) return nullptr;
    return std::make_unique<PageScript>(view, name, *steps);
}

void PageScript::loaded() {
    // A new document: its bridge counts its calls from one again.
    lastId_ = 0;
    // Ids start over with the document, so an old foreign id left here would swallow the answer to
    // a new call with the same number.
    foreignIds_.clear();
    events_.clear();
    // Only a crash step waits for a load. current_ is still that step, so the recovery is recorded
    // under its number and name. Other waits outlast the load.
    if (waiting_ == Waiting::Load) {
        finish({{"recovered", true}});
        waiting_ = Waiting::Nothing;
        ++next_;
    }
    if (waiting_ == Waiting::Nothing) run();
}

void PageScript::posted(const Json& message) {
    if (message.contains("event")) {
        const std::string name = message.value("event", "");
        // The name is kept even when nobody waits for it, so an await that starts later is met at
        // once. Repeats aren't recorded.
        if (events_.insert(name).second) record({{"view", view_.id()}, {"page", view_.page()}, {"event", name}});
        changed();
        return;
    }
    if (!message.contains("id") || !message["id"].is_number_integer()) {
        record({{"view", view_.id()}, {"page", view_.page()}, {"unexpectedMessage", message}});
        return;
    }
    const int id = message["id"].get<int>();
    // Looked at before the awaited id, so that an answer to a foreign frame shows up as such and
    // never moves the script on.
    if (foreignIds_.count(id)) {
        record({{"view", view_.id()}, {"page", view_.page()}, {"answeredForeign", id}});
        return;
    }
    if (waiting_ != Waiting::Answer || id != awaitedId_) {
        record({{"view", view_.id()}, {"page", view_.page()}, {"unexpectedAnswer", id}});
        return;
    }
    // Cleared before run(), which may start a step that sets a new wait. finish() comes before the
    // increment because it writes next_ as the step's number.
    waiting_ = Waiting::Nothing;
    finish({{"answered", current_.value("call", "")},
            {"ok", message.value("ok", false)},
            {"value", message.contains("value") ? message["value"] : Json()}});
    ++next_;
    run();
}

void PageScript::changed() {
    // Looks at the state as it is now, not at what it was when the change was announced, so a
    // state that has already passed again doesn't count.
    if (waiting_ != Waiting::State || !reached()) return;
    waiting_ = Waiting::Nothing;
    finish({{"reached", awaited_}});
    ++next_;
    run();
}

void PageScript::finish(Json line) {
    Json out = {{"view", view_.id()}, {"page", view_.page()}, {"step", next_}};
    if (current_.contains("name")) out["name"] = current_["name"];
    for (auto& [key, value] : line.items()) out[key] = value;
    record(out);
}

void PageScript::run() {
    while (next_ < steps_.size()) {
        current_ = steps_[next_];
        // next_ stays on a waiting step; whoever ends the wait moves it on.
        if (!start(current_)) return;
        ++next_;
    }
    // The extra increment makes the closing line appear once: with three steps it is written at 3,
    // next_ becomes 4, and a later reload finds nothing to do.
    if (next_ == steps_.size()) {
        record({{"view", view_.id()}, {"page", view_.page()}, {"scriptDone", name_}, {"live", liveObjects()}});
        ++next_;
    }
}

bool PageScript::reached() const {
    const std::string what = awaited_.value("await", "");
    if (what == "suspended") return view_.suspended();
    if (what == "resumed") return !view_.suspended();
    if (what == "hidden") return !view_.visible();
    if (what == "memoryLevel")
        return (view_.level() == COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW ? "low" : "normal") ==
               awaited_.value("level", "");
    if (what == "event") return events_.count(awaited_.value("event", "")) != 0;
    if (what == "heldController") return Environment::heldAny();
    return false;
}

bool PageScript::start(const Json& step) {
    if (origin_.empty()) {
        wchar_t* source = nullptr;
        (void)view_.get_Source(&source);
        std::string uri = utf8(source);
        CoTaskMemFree(source);
        origin_ = uri.substr(0, uri.find('/', uri.find("//") + 2) + 1);
    }
    if (step.contains("call")) {
        const int id = ++lastId_;
        Json message = {{"id", id}, {"command", step["call"]}, {"args", step.value("args", Json::object())}};
        wchar_t* source = nullptr;
        (void)view_.get_Source(&source);
        std::string from = step.value("from", utf8(source));
        CoTaskMemFree(source);
        // The id is used up but not waited for. It is noted before sending, so posted() can
        // recognise an answer whenever it comes.
        if (step.contains("from")) {
            // From a frame of another site: it must go unanswered.
            foreignIds_.insert(id);
            view_.sendMessage(from, message.dump());
            finish({{"sentForeign", id}, {"from", from}});
            return true;
        }
        // Set before sending, because the program's handlers run inside sendMessage().
        waiting_ = Waiting::Answer;
        awaitedId_ = id;
        view_.sendMessage(from, message.dump());
        return false;
    }
    if (step.contains("navigate")) {
        const std::string uri = step["navigate"];
        finish({{"navigation", uri}, {"cancelled", view_.navigationCancelled(uri, step.value("user", false))}});
        return true;
    }
    if (step.contains("newWindow")) {
        const std::string uri = step["newWindow"];
        auto [handled, given] = view_.newWindowHandled(uri, step.value("user", false));
        finish({{"newWindow", uri}, {"handled", handled}, {"givenWindow", given}});
        return true;
    }
    if (step.contains("crash") && step["crash"] == "browser") {
        // The view is gone for good: what follows plays in its successor.
        finish({{"crashed", step["crash"]}});
        view_.crash(failureKind(step["crash"]));
        return true;
    }
    if (step.contains("crash")) {
        finish({{"crashed", step["crash"]}});
        // The wait is in place before the failure handlers run; a reload they ask for then comes
        // back through loaded().
        waiting_ = Waiting::Load;
        view_.crash(failureKind(step["crash"]));
        return false;
    }
    if (step.contains("close")) {
        // As the user's click on the window's close box.
        HWND top = GetAncestor(view_.host(), GA_ROOT);
        // Posted, not sent, so the step ends before the window acts on it.
        PostMessageW(top ? top : view_.host(), WM_SYSCOMMAND, SC_CLOSE, 0);
        finish({{"closedWindow", true}});
        return true;
    }
    if (step.contains("await")) {
        awaited_ = step;
        if (reached()) {
            finish({{"reached", awaited_}});
            return true;
        }
        // Shows in the record where a script stopped if the state never comes.
        record({{"view", view_.id()}, {"page", view_.page()}, {"step", next_}, {"waiting", awaited_}});
        waiting_ = Waiting::State;
        return false;
    }
    fault("a step of the page script the stand-in doesn't know: " + step.dump());
    return true;
}

}  // namespace standin
