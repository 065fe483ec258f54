/*
 * Acts as the WebView2 environment, controller, view, settings and profile without a browser, and
 * records what the program does with them. A load asks the navigation handlers first, then
 * requests the document and the files it refers to through the program's resource handlers,
 * reports completion and hands over to the page's script. Loads, completion callbacks and messages
 * to the page run as posted tasks, which hold references to what they use until they are done.
 * Views hold a reference to their environment, and the environment goes through its views when the
 * browser ends.
 */
#include "web_view.h"

#include <regex>
#include <set>

#include "events.h"
#include "page_script.h"

namespace standin {

namespace {

const char* levelName(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) {
    return level == COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW ? "low" : "normal";
}

std::string pageName(const std::string& uri) {
    std::string path = uri.substr(0, uri.find_first_of("?#"));
    return path.substr(path.rfind('/') + 1);
}

// What a document refers to, as the runtime would fetch it next.
std::vector<std::string> assetsOf(const std::string& html, const std::string& documentUri) {
    // Matches double-quoted attributes only. A value with a "#" in it doesn't match at all, so
    // links within a page aren't fetched.
    static const std::regex reference(R"re((?:src|href)="([^"#]+)")re");
    const std::string origin = documentUri.substr(0, documentUri.find('/', documentUri.find("//") + 2) + 1);
    const std::string folder = documentUri.substr(0, documentUri.rfind('/') + 1);
    std::vector<std::string> out;
    for (auto each = std::sregex_iterator(html.begin(), html.end(), reference); each != std::sregex_iterator();
         ++each) {
        std::string target = (*each)[1];
        // Complete addresses stay as they are and still go through fetch(), which records those
        // that no filter covers.
        if (target.find("://") != std::string::npos || target.rfind("data:", 0) == 0) {
            out.push_back(target);
            continue;
        }
        if (target.rfind("./", 0) == 0) target = target.substr(2);
        out.push_back(target.rfind('/', 0) == 0 ? origin + target.substr(1) : folder + target);
    }
    return out;
}

std::string headerValue(const std::string& headers, const std::string& name) {
    // The search runs on a lowered copy and the value is cut from the original, so its case is
    // kept; lowering byte by byte leaves positions equal. In "Content-Type: text/html\r\n" the key
    // is 13 long, the value starts at 14 and ends before 23.
    std::string lowered = headers;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string key = name + ":";
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto at = lowered.find(key);
    if (at == std::string::npos) return {};
    auto start = headers.find_first_not_of(' ', at + key.size());
    auto end = headers.find_first_of("\r\n", start);
    return headers.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Counts over all environments, so a view made after a browser ended has an id of its own in the
// record. The first view is 1.
int views = 0;

}  // namespace

Settings::Settings()
    : Counted("settings", {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3}) {}

HRESULT Settings::put(const char* name, BOOL value) {
    onUiThread(name);
    // This is the one setting whose value is kept here, for its getter; the others are only
    // recorded.
    if (std::string(name) == "IsWebMessageEnabled") webMessages_ = value != FALSE;
    record({{"view", view}, {"page", page}, {"setting", name}, {"value", value != FALSE}});
    return S_OK;
}

HRESULT Settings::get_IsWebMessageEnabled(BOOL* out) { return out ? (*out = webMessages_, S_OK) : E_POINTER; }

HRESULT Profile::put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme) {
    onUiThread("put_PreferredColorScheme");
    scheme_ = scheme;
    record({{"view", view}, {"page", page}, {"colorScheme", static_cast<int>(scheme)}});
    return S_OK;
}

WebView::WebView(HWND host, Environment* environment)
    : Counted("web view", {&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4,
                           &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8,
                           &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
                           &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
                           &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19}),
      host_(host),
      environment_(environment),
      id_(++views) {
    // Given back in finished(), so the environment lives at least as long as its views.
    environment_->AddRef();
    environment_->add(this);
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** out) {
    onUiThread("get_Settings");
    if (!out) return E_POINTER;
    // One object per view, made when first asked for. The view keeps the reference from make()
    // until finished(), and each caller gets another to release.
    if (!settings_) settings_ = make<Settings>();
    settings_->view = id_;
    settings_->AddRef();
    *out = settings_;
    return S_OK;
}

HRESULT WebView::get_Profile(ICoreWebView2Profile** out) {
    onUiThread("get_Profile");
    if (!out) return E_POINTER;
    if (!profile_) profile_ = make<Profile>();
    profile_->page = page_;
    profile_->view = id_;
    profile_->AddRef();
    *out = profile_;
    return S_OK;
}

HRESULT WebView::Navigate(LPCWSTR uri) {
    onUiThread("Navigate");
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    std::string target = utf8(uri);
    // The page name changes at once, so what is recorded before the load already carries the new
    // page. uri_ follows only in load(), once the navigation has passed the handlers.
    page_ = pageName(target);
    if (settings_) settings_->page = page_;
    if (profile_) profile_->page = page_;
    AddRef();  // the page loads later; the view stays until then
    post([this, target] {
        load(target);
        Release();
    });
    return S_OK;
}

HRESULT WebView::Reload() {
    onUiThread("Reload");
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    record({{"view", id_}, {"page", page_}, {"reload", true}});
    AddRef();
    post([this] {
        // uri_ is read when the task runs, not when Reload() is called, so a navigation queued
        // earlier is the one that gets reloaded.
        load(uri_);
        Release();
    });
    return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
    onUiThread("AddWebResourceRequestedFilter");
    if (!uri) return E_INVALIDARG;
    // Duplicates are kept, and removal takes away one at a time, so a filter added twice must be
    // removed twice.
    filters_.push_back(utf8(uri));
    return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
    // Compared as text with what was added; a pattern that merely covers the same addresses isn't
    // found.
    std::string filter = utf8(uri);
    for (auto each = filters_.begin(); each != filters_.end(); ++each)
        if (*each == filter) {
            filters_.erase(each);
            return S_OK;
        }
    return E_INVALIDARG;
}

bool WebView::filtered(const std::string& uri) const {
    for (const std::string& filter : filters_) {
        if (!filter.empty() && filter.back() == '*') {
            if (uri.rfind(filter.substr(0, filter.size() - 1), 0) == 0) return true;
        } else if (uri == filter) {
            return true;
        }
    }
    return false;
}

HRESULT WebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                          EventRegistrationToken* token) {
    onUiThread("add_WebResourceRequested");
    return resources_.add(handler, token);
}

HRESULT WebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                        EventRegistrationToken* token) {
    onUiThread("add_NavigationStarting");
    return navigationStarting_.add(handler, token);
}

HRESULT WebView::add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                         EventRegistrationToken* token) {
    onUiThread("add_NavigationCompleted");
    return navigationCompleted_.add(handler, token);
}

HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                        EventRegistrationToken* token) {
    onUiThread("add_NewWindowRequested");
    return newWindows_.add(handler, token);
}

HRESULT WebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                        EventRegistrationToken* token) {
    onUiThread("add_WebMessageReceived");
    return messages_.add(handler, token);
}

HRESULT WebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) {
    onUiThread("add_ProcessFailed");
    return failures_.add(handler, token);
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
    onUiThread("PostWebMessageAsJson");
    if (!json) return E_INVALIDARG;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Parsed without exceptions: bad text comes back as a discarded value and is turned into a
    // fault and an error below.
    Json message = Json::parse(utf8(json), nullptr, false);
    // What a real runtime does with these is for Windows to tell; here they are counted.
    if (suspended_) ++postedWhileSuspended_;
    if (message.is_discarded()) {
        fault("a web message that is not JSON: " + utf8(json).substr(0, 200));
        return E_INVALIDARG;
    }
    // The page's script runs later, as the document gets the message.
    AddRef();
    // The message is captured by value because the caller's text may be gone by then. The script
    // and closed_ are checked when the task runs, as the view can close in between; a page without
    // a script drops the message.
    post([this, message] {
        if (script_ && !closed_) script_->posted(message);
        Release();
    });
    return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
    onUiThread("PostWebMessageAsString");
    record({{"view", id_}, {"page", page_}, {"postedString", utf8(text)}});
    return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    onUiThread("AddScriptToExecuteOnDocumentCreated");
    // Only the script's length in UTF-8 bytes is recorded; the script itself isn't run.
    record({{"view", id_}, {"page", page_}, {"documentScript", utf8(script).size()}});
    if (handler) {
        // Held for the posted callback, since the caller may release its own reference as soon as
        // this returns.
        handler->AddRef();
        post([handler] {
            (void)handler->Invoke(S_OK, L"1");
            letGo(handler, "document script completed handler", true);
        });
    }
    return S_OK;
}

HRESULT WebView::TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) {
    onUiThread("TrySuspend");
    if (!handler) return E_POINTER;
    // The runtime suspends only a view its host has hidden.
    const bool done = !visible_ && !closed_;
    // The state changes at the call and only the answer comes later. done is captured, so the
    // handler hears how this attempt went even if the view has been resumed by then.
    if (done) suspended_ = TRUE;
    record({{"view", id_}, {"page", page_}, {"trySuspend", done}, {"visible", visible_}});
    handler->AddRef();
    post([this, handler, done] {
        (void)handler->Invoke(S_OK, done ? TRUE : FALSE);
        letGo(handler, "suspend completed handler", true);
        changed();
    });
    return S_OK;
}

HRESULT WebView::Resume() {
    onUiThread("Resume");
    record({{"view", id_},
            {"page", page_},
            {"resume", true},
            {"wasSuspended", suspended_ != FALSE},
            {"postedWhileSuspended", postedWhileSuspended_}});
    // Each Resume() reports the messages posted while suspended since the last one. Showing the
    // view resumes it too but leaves the count, which the next Resume() then reports.
    postedWhileSuspended_ = 0;
    suspended_ = FALSE;
    changed();
    return S_OK;
}

HRESULT WebView::put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) {
    onUiThread("put_MemoryUsageTargetLevel");
    // Checked before anything is stored, so levelName() can do with two names.
    if (level != COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW && level != COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL)
        return E_INVALIDARG;
    level_ = level;
    record({{"view", id_}, {"page", page_}, {"memoryLevel", levelName(level)}});
    changed();
    return S_OK;
}

void WebView::setVisible(bool visible) {
    // Only showing has this effect. Hiding a view doesn't suspend it; it merely lets a later
    // TrySuspend() succeed.
    if (visible && suspended_) {
        // As the runtime: a view shown again runs again.
        suspended_ = FALSE;
        record({{"view", id_}, {"page", page_}, {"resumedByShowing", true}});
    }
    visible_ = visible;
    changed();
}

// Posted so that script steps never run inside the program's own call, such as Resume(). The
// second check is needed because the view may close before the task runs.
void WebView::changed() {
    if (!script_ || closed_) return;
    AddRef();
    post([this] {
        if (script_ && !closed_) script_->changed();
        Release();
    });
}

void WebView::close() {
    if (closed_) return;
    // Set before the handlers go, so a second call, from the controller or from finished(), does
    // nothing. The lists are emptied here and not at the view's end, because a handler that holds
    // a reference to the view would otherwise keep it from ending.
    closed_ = true;
    record({{"view", id_}, {"page", page_}, {"closed", true}});
    resources_.clear("web resource handler");
    navigationStarting_.clear("navigation handler");
    navigationCompleted_.clear("navigation completed handler");
    newWindows_.clear("new window handler");
    messages_.clear("web message handler");
    failures_.clear("process failed handler");
}

// Gives back the references taken in the constructor and the getters. close() comes first, for a
// view that nobody closed.
void WebView::finished() {
    close();
    environment_->Release();
    if (settings_) settings_->Release();
    if (profile_) profile_->Release();
    settings_ = nullptr;
    profile_ = nullptr;
}

std::string WebView::fetch(const std::string& uri, bool document) {
    // Without a matching filter the resource handlers aren't asked and the body is empty. For a
    // document this means a failed load, for other files just this line in the record.
    if (!filtered(uri)) {
        // The runtime would fetch it from the network.
        record({{"view", id_}, {"page", page_}, {"unfiltered", uri}});
        return {};
    }
    auto* args = make<ResourceRequestedArgs>(uri);
    resources_.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
    std::string body;
    Json line = {{"view", id_}, {"page", page_}, {"served", uri}, {"document", document}};
    if (Response* response = args->response()) {
        // Copied out while the arguments are still held; the response is reached only through
        // them.
        body = response->body();
        line["status"] = response->status();
        line["type"] = headerValue(response->headers(), "Content-Type");
        line["bytes"] = body.size();
    } else {
        line["status"] = nullptr;  // the runtime would go to the network
    }
    record(line);
    letGo(args, "web resource requested args", true);
    // Only status 200 yields a body. An error page counts as no document, and the null status of
    // an unanswered request doesn't equal 200 either.
    return line["status"] == 200 ? body : std::string();
}

void WebView::load(std::string uri) {
    // The view may have closed between the post and this task.
    if (closed_) return;
    // The same number goes into the starting and the completed arguments, so a handler can pair
    // them. A cancelled navigation uses one up as well.
    const UINT64 id = ++navigations_;
    auto* starting = make<NavigationStartingArgs>(uri, false, id);
    navigationStarting_.fire(static_cast<ICoreWebView2*>(this),
                             static_cast<ICoreWebView2NavigationStartingEventArgs*>(starting));
    const bool cancelled = starting->cancelled();
    starting->Release();
    if (cancelled) {
        record({{"view", id_}, {"page", page_}, {"ownPageCancelled", uri}});
        return;
    }
    // Set only after the handlers let the navigation pass, so a cancelled one leaves the earlier
    // address for Reload().
    uri_ = uri;
    std::string html = fetch(uri, true);
    // Starts with the document itself, so a page that refers to its own address or names a file
    // twice causes one request for each address.
    std::set<std::string> fetched{uri};
    for (const std::string& asset : assetsOf(html, uri))
        if (fetched.insert(asset).second) (void)fetch(asset, false);
    // Success depends on the document alone; files that couldn't be served don't change it.
    auto* completed = make<NavigationCompletedArgs>(id, !html.empty());
    navigationCompleted_.fire(static_cast<ICoreWebView2*>(this),
                              static_cast<ICoreWebView2NavigationCompletedEventArgs*>(completed));
    completed->Release();
    record({{"view", id_}, {"page", page_}, {"loaded", uri}, {"document", !html.empty()}});
    // The script isn't told of a failed load, so one waiting for recovery after a crash goes on
    // waiting.
    if (html.empty()) return;
    // Kept across reloads, so a page that comes back after a crash goes on with the next step and
    // doesn't start again from the first.
    if (!script_) script_ = PageScript::load(*this);
    if (script_) script_->loaded();
}

// The source is passed on as given, which lets a script speak as a page of another site.
void WebView::sendMessage(const std::string& source, const std::string& json) {
    auto* args = make<MessageArgs>(source, json);
    messages_.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
    letGo(args, "web message received args", true);
}

// Only asks the handlers. Even when they let it pass, nothing is loaded and uri_ stays, so the
// script goes on in the same document.
bool WebView::navigationCancelled(const std::string& uri, bool byUser) {
    auto* args = make<NavigationStartingArgs>(uri, byUser, ++navigations_);
    navigationStarting_.fire(static_cast<ICoreWebView2*>(this),
                             static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    const bool cancelled = args->cancelled();
    letGo(args, "navigation starting args", true);
    return cancelled;
}

std::pair<bool, bool> WebView::newWindowHandled(const std::string& uri, bool byUser) {
    auto* args = make<NewWindowArgs>(uri, byUser);
    newWindows_.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
    // First whether a handler marked the request as handled, second whether it supplied a window.
    // Both are read before the arguments are let go.
    std::pair<bool, bool> out{args->handled(), args->givenWindow()};
    letGo(args, "new window requested args", true);
    return out;
}

// The end of the browser concerns every open view of the environment, so it goes through there;
// other kinds of failure reach this view alone.
void WebView::crash(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
        environment_->browserExited();
    else
        failed(kind);
}

// Doesn't close the view, so the program can still call Reload() on it from the handler.
void WebView::failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto* args = make<ProcessFailedArgs>(kind);
    failures_.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    letGo(args, "process failed args", true);
}

Controller::Controller(HWND host, Environment* environment)
    : Counted("controller", {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2}),
      host_(host),
      view_(make<WebView>(host, environment)) {
    // A view starts out shown, so TrySuspend() is refused until put_IsVisible() has hidden it.
    view_->setVisible(true);
}

HRESULT Controller::put_IsVisible(BOOL visible) {
    onUiThread("put_IsVisible");
    if (!usable("put_IsVisible")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Recorded only when it changes. Both sides are compared as truth values, because a BOOL of 1
    // and one of 5 both mean shown.
    if ((visible_ != FALSE) != (visible != FALSE))
        record({{"view", view_->id()}, {"page", view_->page()}, {"visible", visible != FALSE}});
    visible_ = visible;
    view_->setVisible(visible != FALSE);
    return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
    onUiThread("put_Bounds");
    if (!usable("put_Bounds")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    bounds_ = bounds;
    return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) {
    onUiThread("MoveFocus");
    if (!usable("MoveFocus")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
}

// Tells a controller of an ended browser, whose use is a fault, from one the program closed
// itself, whose calls fail without one. Close() doesn't ask, so letting go of such a controller
// stays in order.
bool Controller::usable(const char* call) {
    if (ofEndedBrowser_) fault(std::string(call) + " on a controller of a browser that ended");
    return !ofEndedBrowser_;
}

HRESULT Controller::Close() {
    onUiThread("Close");
    if (closed_) return S_OK;
    // Closes the view but keeps the reference to it until finished(), so get_CoreWebView2() still
    // hands out a valid object afterwards.
    closed_ = true;
    view_->close();
    return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** out) {
    onUiThread("get_CoreWebView2");
    if (!usable("get_CoreWebView2")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!out) return E_POINTER;
    view_->AddRef();
    *out = view_;
    return S_OK;
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
    onUiThread("put_DefaultBackgroundColor");
    if (!usable("put_DefaultBackgroundColor")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    background_ = color;
    record({{"view", view_->id()}, {"page", view_->page()}, {"background", {color.A, color.R, color.G, color.B}}});
    return S_OK;
}

void Controller::finished() {
    // A controller let go of without Close closes all the same.
    if (!closed_) view_->close();
    // The view itself lives on, closed, for as long as someone else holds a reference.
    view_->Release();
}

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    onUiThread("CreateCoreWebView2Controller");
    if (!handler) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    // Both references last until the handler has been answered. For a held request they pass to
    // the entry in held_ and are given back by the task that browserExited() posts.
    handler->AddRef();
    AddRef();
    // Counts from one in the order of asking, with held and refused requests included: a 2 in the
    // script means the second request. A number in both lists is held, as that list is looked at
    // first.
    const int asked = ++controllersAsked_;
    for (const Json& held : scriptSetting("holdControllers"))
        if (held == asked) {
            // Answered only once the browser has ended.
            record({{"heldController", asked}});
            held_.push_back({parent, handler, asked});
            // Set before the views are told, because a script that awaits "heldController" checks
            // this flag.
            heldAny_ = true;
            for (WebView* view : views_) view->changed();
            return S_OK;
        }
    post([this, parent, handler, asked] {
        for (const Json& refused : scriptSetting("refuseControllers"))
            if (refused == asked) {
                record({{"refusedController", asked}});
                (void)handler->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
                letGo(handler, "controller completed handler", true);
                Release();
                return;
            }
        auto* controller = make<Controller>(parent, this);
        wchar_t title[128]{};
        GetWindowTextW(parent, title, 128);
        record({{"controller", controller->viewId()}, {"window", utf8(title)}});
        (void)handler->Invoke(S_OK, controller);
        // From here only a reference taken by the handler keeps the controller. If it took none,
        // the controller ends now and closes its view.
        controller->Release();
        letGo(handler, "controller completed handler", true);
        Release();
    });
    return S_OK;
}

void Environment::browserExited() {
    // A copy, because the failure handlers may make or release views while the loops run. The
    // extra references keep the pointers valid until each view has been closed.
    std::vector<WebView*> live;
    for (WebView* view : views_)
        if (!view->closed()) live.push_back(view);
    record({{"browserExited", live.size()}});
    // Closing the views can release the last other reference to the environment, which is still
    // needed for the held requests below.
    AddRef();
    // Each view hears of it; none of them works after.
    for (WebView* view : live) view->AddRef();
    // Told in a loop of their own before any is closed here, since close() drops the handlers that
    // have to hear of it.
    for (WebView* view : live) view->failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    for (WebView* view : live) {
        view->close();
        view->Release();
    }
    // A controller asked for before the end arrives after it, of the ended browser.
    for (const Held& held : std::exchange(held_, {}))
        post([this, held] {
            // held_ was emptied before these tasks were posted, so a request is answered once. The
            // controller is marked as ended before the handler sees it, and its view gets an id
            // like any other.
            auto* controller = make<Controller>(held.parent, this);
            controller->endedBefore();
            record({{"heldControllerDone", held.asked}, {"view", controller->viewId()}});
            (void)held.handler->Invoke(S_OK, controller);
            controller->Release();
            letGo(held.handler, "controller completed handler", true);
            Release();
        });
    // Each task posted above still has the reference from its request, so the environment outlasts
    // this release until the last one has run.
    Release();
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** out) {
    // The reference from make() goes to the caller. utf8() turns null into an empty string, so
    // reason and headers may be left out.
    onUiThread("CreateWebResourceResponse");
    if (!out) return E_POINTER;
    *out = make<Response>(content, status, utf8(reason), utf8(headers));
    return S_OK;
}

// The same text the loader's version function gives, so the two agree.
HRESULT Environment::get_BrowserVersionString(LPWSTR* out) { return handOut(kStandInVersion, out); }

}  // namespace standin
