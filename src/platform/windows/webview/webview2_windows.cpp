/*
 * Hosts the pages in WebView2 and feeds their events to PageViews. createView starts the one
 * shared environment and records the view; the rest is asynchronous: environmentReady asks for a
 * controller for each recorded view, and controllerReady configures it, attaches its channel,
 * hooks the host window and navigates. When the browser process ends, restart takes this apart and
 * begins again under a new generation. State has no lock: WebView2 calls back on the thread that
 * created the environment, which must pump messages, and the other calls belong on that thread
 * too.
 */
#include "platform/windows/webview/webview2_windows.h"

#include <WebView2.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <map>
#include <vector>

#include "log/log.h"
#include "platform/windows/error_codes.h"
#include "platform/windows/webview/com_handler.h"
#include "platform/windows/webview/webview2_loader.h"
#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

namespace {

using EnvironmentCreated =
    ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCreated =
    ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using NavigationStarting =
    ComHandler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested =
    ComHandler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using ResourceRequested = ComHandler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs*>;
using MessageReceived =
    ComHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using ProcessFailed =
    ComHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using Suspended = ComHandler<ICoreWebView2TrySuspendCompletedHandler, HRESULT, BOOL>;

// A string the web view allocated, as UTF-8.
std::string taken(LPWSTR text) {
    // Takes the string over: it is freed below, so the caller must not use the pointer again.
    // Null, as a failed getter leaves it, becomes an empty string.
    if (!text) return {};
    std::string out = utf8Text(text);
    CoTaskMemFree(text);
    return out;
}

struct Request {
    std::string uri;
    bool byUser;
};

// Navigations and new windows both carry where to and whether the user asked.
template <typename Args>
Request requestOf(Args* args) {
    // The getters' results are dropped, so these defaults stand after a failure: an empty address
    // that the user did not ask for.
    LPWSTR uri = nullptr;
    BOOL user = FALSE;
    (void)args->get_Uri(&uri);
    (void)args->get_IsUserInitiated(&user);
    return {taken(uri), user != FALSE};
}

COREWEBVIEW2_PREFERRED_COLOR_SCHEME colorScheme(ports::WindowTheme theme) {
    switch (theme) {
        case ports::WindowTheme::Light: return COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT;
        case ports::WindowTheme::Dark: return COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK;
        // System leaves the switch, as a value outside the enum would, so AUTO is also the
        // fallback.
        case ports::WindowTheme::System: break;
    }
    return COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
}

// The page's channel: a web message to its document.
class PostedMessages final : public PageChannel {
public:
    explicit PostedMessages(ComPtr<ICoreWebView2> view) : view_(std::move(view)) {}
    void post(const std::string& messageJson) override {
        // A page that is going away misses it, as any window that isn't there.
        (void)view_->PostWebMessageAsJson(wideText(messageJson).c_str());
    }

private:
    // A reference of its own, so the page object lives at least as long as the channel.
    ComPtr<ICoreWebView2> view_;
};

}  // namespace

// The event handlers capture this object's address, so it is made on the heap and must stay where
// it is.
struct WebView2Windows::State {
    // One window's view. The label, page, host and options are set by createView and kept;
    // controller, webView and channel are filled by controllerReady and emptied by restart, after
    // which the kept fields are enough to build the view again.
    struct View {
        std::string label;
        std::string page;
        HWND host = nullptr;
        ViewOptions options;
        ComPtr<ICoreWebView2Controller> controller{};
        ComPtr<ICoreWebView2> webView{};
        std::unique_ptr<PostedMessages> channel{};
        bool showing = false;   // for restsWhileEmpty
        bool creating = false;  // a controller is on its way
    };

    PageViews& pages;
    std::filesystem::path loaderFolder;
    std::filesystem::path userDataFolder;
    // Kept across restarts, so the DLL is loaded once. It stays empty after a failed load, and the
    // next start tries again.
    std::optional<WebView2Loader> loader{};
    // True while an environment is on its way and while there is one; false again when its
    // creation fails or the browser ends.
    bool environmentAsked = false;
    // Counts the environments: a controller of an ended one is not kept.
    unsigned generation = 0;
    ComPtr<ICoreWebView2Environment> environment{};
    // Remembered for views that have no page yet: configure applies it to each new one.
    ports::WindowTheme theme = ports::WindowTheme::System;
    // No entry is erased while State lives, which lets followHost keep a pointer to its view.
    std::map<std::string, View> views{};
    // May be empty. Called when an environment fails after createView has returned, or can't be
    // started again; errors known at once go back through createView instead.
    std::function<void()> broken{};

    Status startEnvironment();
    void environmentReady(HRESULT result, ICoreWebView2Environment* created);
    void createController(View& view);
    void controllerReady(const std::string& label, unsigned made, HRESULT result, ICoreWebView2Controller* created);
    void configure(View& view);
    void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
    void applyColorScheme(View& view);
    void restart();
    static void fit(View& view);
    static void applyMemoryTarget(View& view);
    // A hidden window's page is suspended, which frees its memory and stops
    // its timers; shown again, it runs on where it was.
    static void show(View& view, bool visible);
    // The view fills its window at any size and rests while the window is hidden or minimised.
    static LRESULT CALLBACK followHost(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR view);
};

// The client rectangle starts at 0, 0, which is also where the view sits in its host: a client
// area of 800 by 600 gives bounds of 0, 0, 800, 600.
void WebView2Windows::State::fit(View& view) {
    if (!view.controller) return;
    RECT bounds{};
    GetClientRect(view.host, &bounds);
    (void)view.controller->put_Bounds(bounds);
}

// Needs a view that has its controller, which followHost checks. Without ICoreWebView2_3 the view
// still changes its visibility, but its page is not suspended.
void WebView2Windows::State::show(View& view, bool visible) {
    auto suspendable = view.webView.as<ICoreWebView2_3>(IID_ICoreWebView2_3);
    if (visible) {
        if (suspendable) (void)suspendable->Resume();
        (void)view.controller->put_IsVisible(TRUE);
        return;
    }
    // The runtime suspends only a view that is no longer visible.
    (void)view.controller->put_IsVisible(FALSE);
    if (!suspendable) return;
    // The answer comes later, so the handler copies the label and doesn't refer to the view.
    auto* done =
        Suspended::make(IID_ICoreWebView2TrySuspendCompletedHandler, [label = view.label](HRESULT result, BOOL) {
            // Not suspended, it only keeps its memory: nothing the user would notice.
            if (FAILED(result))
                log::info(log::target::app, "the hidden " + label + " page runs on: " + hresultText(result));
            return S_OK;
        });
    if (HRESULT asked = suspendable->TrySuspend(done); FAILED(asked))
        log::info(log::target::app, "the hidden " + view.label + " page runs on: " + hresultText(asked));
    // Gives up our own reference only; the web view holds another for as long as it needs the
    // handler. The other handlers below are released the same way.
    done->Release();
}

// Called when showing changes and again when a web view is ready, because setShowing may come
// before there is one. showing starts out false, so a new view with restsWhileEmpty begins at the
// low level.
void WebView2Windows::State::applyMemoryTarget(View& view) {
    if (!view.options.restsWhileEmpty || !view.webView) return;
    if (auto levels = view.webView.as<ICoreWebView2_19>(IID_ICoreWebView2_19))
        (void)levels->put_MemoryUsageTargetLevel(view.showing ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL
                                                              : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
}

// Only watches: every message goes on to DefSubclassProc. Minimising comes as WM_SIZE and just
// makes the view invisible, while hiding the window comes as WM_SHOWWINDOW and also suspends the
// page.
LRESULT CALLBACK WebView2Windows::State::followHost(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                    DWORD_PTR data) {
    View& view = *reinterpret_cast<View*>(data);
    // A hidden window can be resized too: the view then stays invisible but still gets its new
    // bounds.
    if (message == WM_SIZE && view.controller) {
        (void)view.controller->put_IsVisible(wParam != SIZE_MINIMIZED && IsWindowVisible(window));
        fit(view);
    } else if (message == WM_SHOWWINDOW && view.controller) {
        show(view, wParam != FALSE);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// Success means that the request was accepted, or that an earlier one still holds; the environment
// itself arrives in environmentReady. Errors returned here are those known at once: no loader, no
// runtime, or a refused request.
Status WebView2Windows::State::startEnvironment() {
    if (environmentAsked) return success();
    if (!loader) {
        Result<WebView2Loader> loaded = loadWebView2Loader(loaderFolder);
        if (!loaded) return loaded.error();
        loader = *loaded;
    }
    // Asked at each new start, so a runtime installed since the last try is found while the app
    // keeps running.
    if (Result<std::string> version = runtimeVersion(*loader); !version) return version.error();
    auto create = reinterpret_cast<decltype(&CreateCoreWebView2EnvironmentWithOptions)>(loader->createEnvironment);
    auto* handler = EnvironmentCreated::make(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                             [this](HRESULT result, ICoreWebView2Environment* created) {
                                                 environmentReady(result, created);
                                                 return S_OK;
                                             });
    // The first null picks the installed runtime, the second leaves the options at their defaults.
    HRESULT started = create(nullptr, userDataFolder.c_str(), nullptr, handler);
    handler->Release();
    if (FAILED(started)) return hresultError(started, "can't start WebView2");
    // Set only once the request is accepted, so each early return above leaves the next call free
    // to try again.
    environmentAsked = true;
    return success();
}

void WebView2Windows::State::environmentReady(HRESULT result, ICoreWebView2Environment* created) {
    if (FAILED(result) || !created) {
        environmentAsked = false;  // the next window asked for tries again
        log::error(log::target::app, "can't start WebView2: " + hresultText(result));
        if (broken) broken();
        return;
    }
    // The pointer is only lent for the length of the callback, so a reference of our own is needed
    // to keep it.
    environment = ComPtr<ICoreWebView2Environment>::share(created);
    // Views recorded while the environment was on its way, or left over from before a restart, get
    // their controllers now.
    for (auto& [label, view] : views) createController(view);
}

// May be called at any time and asks at most once. For the first view, createView calls it while
// there is no environment and it returns; environmentReady calls it again and the request goes
// out.
void WebView2Windows::State::createController(View& view) {
    if (view.controller || view.creating || !environment) return;
    std::string label = view.label;
    // Captures the label and the generation instead of the view, so controllerReady can look the
    // view up afresh and tell whether the answer is from before a restart.
    auto* handler =
        ControllerCreated::make(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                [this, label, made = generation](HRESULT result, ICoreWebView2Controller* created) {
                                    controllerReady(label, made, result, created);
                                    return S_OK;
                                });
    HRESULT asked = environment->CreateCoreWebView2Controller(view.host, handler);
    handler->Release();
    if (FAILED(asked)) {
        log::error(log::target::app, "can't create the web view of " + label + ": " + hresultText(asked));
        return;
    }
    // Stays false when the request is refused, so a later createView can ask again.
    view.creating = true;
}

void WebView2Windows::State::controllerReady(const std::string& label, unsigned made, HRESULT result,
                                             ICoreWebView2Controller* created) {
    // Asked for in generation 0 and answered after one restart, made is 0 and generation is 1. The
    // controller is closed and view.creating left alone, since by now that flag may stand for the
    // new generation's request.
    if (made != generation) {
        // Of a browser that ended since: the view is on its way again in the new one.
        if (SUCCEEDED(result) && created) (void)created->Close();
        return;
    }
    auto found = views.find(label);
    if (found == views.end()) return;
    View& view = found->second;
    // Cleared before the checks below, so that a failure in any of them leaves createController
    // free to ask again.
    view.creating = false;
    // Failed, the view stays without a page until its window is asked for again.
    if (FAILED(result) || !created) {
        log::error(log::target::app, "can't create the web view of " + label + ": " + hresultText(result));
        return;
    }
    // Held locally until it is known to be there: with view.controller already set,
    // createController would take the view for finished and never retry.
    ComPtr<ICoreWebView2> webView;
    if (FAILED(created->get_CoreWebView2(webView.put())) || !webView) {
        log::error(log::target::app, "can't create the web view of " + label + ": it has no page");
        (void)created->Close();
        return;
    }
    view.controller = ComPtr<ICoreWebView2Controller>::share(created);
    view.webView = webView;
    // Must come before Navigate: the filter and the handlers have to be in place when the page
    // makes its first request and sends its first message.
    configure(view);
    applyMemoryTarget(view);
    view.channel = std::make_unique<PostedMessages>(view.webView);
    // Also before Navigate, so a reply to the page's first message finds its channel.
    pages.attach(label, *view.channel);
    // Size and visibility are set by hand once, because followHost sees only the messages that
    // arrive after it is installed.
    fit(view);
    (void)view.controller->put_IsVisible(IsWindowVisible(view.host) && !IsIconic(view.host));
    // Views live in the map's nodes, which never move.
    (void)SetWindowSubclass(view.host, followHost, 1, reinterpret_cast<DWORD_PTR>(&view));
    (void)view.webView->Navigate(wideText(bridge::pageUri(view.page, kPageOrigin)).c_str());
}

// Runs once for each new web view, including those made after a restart, and needs controller and
// webView set. Results are dropped: a setting that can't be changed keeps its default and the page
// still loads.
void WebView2Windows::State::configure(View& view) {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view.webView->get_Settings(settings.put())) && settings) {
#ifdef KESTROV_TEST_HOOKS
        // Test builds keep the developer tools, the context menu and the browser's keys, which
        // other builds switch off.
        const BOOL developer = TRUE;
#else
        const BOOL developer = FALSE;
#endif
        (void)settings->put_AreDevToolsEnabled(developer);
        (void)settings->put_AreDefaultContextMenusEnabled(developer);
        (void)settings->put_IsStatusBarEnabled(FALSE);
        (void)settings->put_IsZoomControlEnabled(FALSE);
        // Reload, find, print and the like belong to a browser, not to our window.
        if (auto keys = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
            (void)keys->put_AreBrowserAcceleratorKeysEnabled(developer);
    }
    // The colour's first field is alpha, and 0 there lets whatever is behind the page show
    // through.
    if (view.options.transparent)
        if (auto controller2 = view.controller.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
            (void)controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    applyColorScheme(view);

    // WebResourceRequested is raised only for addresses that a filter matches; the star takes in
    // what follows our origin.
    const std::wstring filter = wideText(std::string(kPageOrigin) + "*");
    (void)view.webView->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    // A token serves to remove a handler later. None is removed one by one here, so each add call
    // may overwrite the same variable.
    EventRegistrationToken token{};
    auto* resources = ResourceRequested::make(IID_ICoreWebView2WebResourceRequestedEventHandler,
                                              [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                                  serve(args);
                                                  return S_OK;
                                              });
    (void)view.webView->add_WebResourceRequested(resources, &token);
    resources->Release();

    auto* navigation = NavigationStarting::make(IID_ICoreWebView2NavigationStartingEventHandler,
                                                [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                                    Request request = requestOf(args);
                                                    // Cancelling stops only the web view;
                                                    // allowNavigation has by then passed an outside
                                                    // address on to openOutside.
                                                    if (!pages.allowNavigation(request.uri, request.byUser))
                                                        (void)args->put_Cancel(TRUE);
                                                    return S_OK;
                                                });
    (void)view.webView->add_NavigationStarting(navigation, &token);
    navigation->Release();

    auto* windows = NewWindowRequested::make(IID_ICoreWebView2NewWindowRequestedEventHandler,
                                             [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                                 // Marked as handled with no window supplied, the
                                                 // request ends here. Left unhandled, it would make
                                                 // WebView2 open a window of its own.
                                                 Request request = requestOf(args);
                                                 (void)args->put_Handled(TRUE);
                                                 pages.refuseNewWindow(request.uri, request.byUser);
                                                 return S_OK;
                                             });
    (void)view.webView->add_NewWindowRequested(windows, &token);
    windows->Release();

    std::string label = view.label;
    // The label is fixed when the handler is made, so a message counts as coming from this window
    // whatever its text claims.
    auto* messages =
        MessageReceived::make(IID_ICoreWebView2WebMessageReceivedEventHandler,
                              [this, label](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                  LPWSTR source = nullptr;
                                  LPWSTR message = nullptr;
                                  (void)args->get_Source(&source);
                                  // The sender's address goes along because the document in the
                                  // view may not be ours; received judges it for each message.
                                  std::string from = taken(source);
                                  if (FAILED(args->get_WebMessageAsJson(&message))) return S_OK;
                                  pages.received(label, from, taken(message));
                                  return S_OK;
                              });
    (void)view.webView->add_WebMessageReceived(messages, &token);
    messages->Release();

    // A crashed or hung page would leave an empty window: load it afresh; a
    // browser that ended takes every view with it: start them all again.
    auto* failures =
        ProcessFailed::make(IID_ICoreWebView2ProcessFailedEventHandler,
                            [this](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
                                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                (void)args->get_ProcessFailedKind(&kind);
                                // Kinds other than the three tested here are ignored; the GPU
                                // process, for one, is started again by WebView2 itself.
                                if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                                    kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
                                    log::warn(log::target::app, "the page's process ended, loading the page again");
                                    (void)sender->Reload();
                                } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                                    // restart drops our references to the web view that raised
                                    // this event, so sender must not be used after it.
                                    restart();
                                }
                                return S_OK;
                            });
    (void)view.webView->add_ProcessFailed(failures, &token);
    failures->Release();
}

void WebView2Windows::State::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri))) return;
    // An address that findPage doesn't know comes back with status 404: no stream is made, and the
    // reply is an empty Not Found of type text/plain.
    ServedPage page = PageViews::serve(taken(uri));
    // SHCreateMemStream copies the bytes and returns a stream that already carries one reference,
    // which adopt takes over without adding another.
    ComPtr<IStream> body;
    if (page.status == 200)
        body = ComPtr<IStream>::adopt(
            SHCreateMemStream(reinterpret_cast<const BYTE*>(page.body.data()), static_cast<UINT>(page.body.size())));
    const std::wstring headers =
        page.status == 200 ? L"Content-Type: " + wideText(page.mimeType) : std::wstring(L"Content-Type: text/plain");
    ComPtr<ICoreWebView2WebResourceResponse> response;
    // Always answered here: nothing under our origin may go out to a network.
    if (SUCCEEDED(environment->CreateWebResourceResponse(
            body.get(), page.status, page.status == 200 ? L"OK" : L"Not Found", headers.c_str(), response.put())))
        (void)args->put_Response(response.get());
}

void WebView2Windows::State::restart() {
    // Every view reports the same ending: the first one starts them again.
    if (!environment) return;
    log::warn(log::target::app, "the web view's browser process ended, starting the pages again");
    // detach comes before the channel is destroyed, because PageViews holds a bare pointer to it.
    // The window hook goes as well; controllerReady installs it again with the new controller.
    for (auto& [label, view] : views) {
        pages.detach(label);
        (void)RemoveWindowSubclass(view.host, followHost, 1);
        view.channel.reset();
        view.webView.reset();
        view.controller.reset();
        view.creating = false;
    }
    // Raised before the new start, so an answer still owed from the ended browser carries a lower
    // number than any request made from now on.
    ++generation;
    // Null until environmentReady runs again, which is what makes the same report from the other
    // views return at the top.
    environment.reset();
    // Without this, startEnvironment would take the ended environment for a live one and return
    // success without starting anything.
    environmentAsked = false;
    if (Status started = startEnvironment(); !started) {
        log::error(log::target::app, "can't start WebView2: " + started.error().message);
        if (broken) broken();
    }
}

// The scheme is set on the profile, which is reached through ICoreWebView2_13; on a runtime
// without that interface nothing changes.
void WebView2Windows::State::applyColorScheme(View& view) {
    if (!view.webView) return;
    auto webView13 = view.webView.as<ICoreWebView2_13>(IID_ICoreWebView2_13);
    ComPtr<ICoreWebView2Profile> profile;
    if (webView13 && SUCCEEDED(webView13->get_Profile(profile.put())) && profile)
        (void)profile->put_PreferredColorScheme(colorScheme(theme));
}

// Only stores the paths: no DLL is loaded and no browser starts before the first createView.
WebView2Windows::WebView2Windows(PageViews& pages, std::filesystem::path loaderFolder,
                                 std::filesystem::path userDataFolder)
    : state_(std::make_unique<State>(State{pages, std::move(loaderFolder), std::move(userDataFolder)})) {}

// Pages are detached and windows unhooked while the views still exist, since PageViews points to
// their channels and followHost to the views themselves. The host windows may live on after this.
WebView2Windows::~WebView2Windows() {
    for (auto& [label, view] : state_->views) {
        state_->pages.detach(label);
        (void)RemoveWindowSubclass(view.host, State::followHost, 1);
        if (view.controller) (void)view.controller->Close();
    }
}

// Success means that the view was asked for, not that its page is there: a controller that fails
// later is only logged, and a failed environment is also reported through onBroken.
Status WebView2Windows::createView(const std::string& label, const std::string& page, HWND host, ViewOptions options) {
    if (Status started = state_->startEnvironment(); !started) return started;
    // A view whose controller failed before tries again.
    auto placed = state_->views.try_emplace(label, State::View{label, page, host, options}).first;
    // For a label already known, try_emplace keeps the old entry: another page, host or options
    // are ignored, and the call only gives a missing controller a new try.
    state_->createController(placed->second);
    return success();
}

bool WebView2Windows::builtIn() { return true; }

void WebView2Windows::onBroken(std::function<void()> told) { state_->broken = std::move(told); }

// True from createView on, even while the controller is on its way or after it failed, so it
// doesn't mean there is a page to see.
bool WebView2Windows::hasView(const std::string& label) const { return state_->views.count(label) != 0; }

void WebView2Windows::focus(const std::string& label) {
    auto found = state_->views.find(label);
    // A request that comes before the controller is dropped, not kept for later.
    if (found == state_->views.end() || !found->second.controller) return;
    (void)found->second.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView2Windows::setShowing(const std::string& label, bool showing) {
    auto found = state_->views.find(label);
    if (found == state_->views.end() || found->second.showing == showing) return;
    // Stored even when there is no web view yet; controllerReady applies it once there is one.
    found->second.showing = showing;
    State::applyMemoryTarget(found->second);
}

void WebView2Windows::setColorScheme(ports::WindowTheme theme) {
    // Stored first, because applyColorScheme reads it from the state. Views without a web view are
    // passed over and get it in configure.
    state_->theme = theme;
    for (auto& [label, view] : state_->views) state_->applyColorScheme(view);
}

}  // namespace kc::platform::windows_desktop
