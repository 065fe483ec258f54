#pragma once
// The stand-in's environment, controller and web view: what the program asks
// of WebView2, answered as the runtime does, each answer recorded.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "counted.h"
#include "unimplemented.h"

namespace standin {

class PageScript;
class Environment;

// The handlers added for one event; each keeps its own reference until removed or closed.
template <class Handler>
class Handlers {
public:
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (!handler || !token) return E_POINTER;
        handler->AddRef();
        token->value = ++next_;
        list_.emplace_back(token->value, handler);
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        for (auto each = list_.begin(); each != list_.end(); ++each)
            if (each->first == token.value) {
                Handler* handler = each->second;
                list_.erase(each);
                letGo(handler, "removed event handler", true);
                return S_OK;
            }
        return S_OK;  // as the runtime: an unknown token is no error
    }
    template <class... Args>
    void fire(Args... args) {
        // A handler may add or remove handlers: call those there were.
        std::vector<Handler*> now;
        for (auto& [token, handler] : list_) {
            handler->AddRef();
            now.push_back(handler);
        }
        ++firing_;
        for (Handler* handler : now) {
            (void)handler->Invoke(args...);
            handler->Release();
        }
        if (--firing_ == 0 && clearedAs_) clear(clearedAs_);
    }
    // Closed while one of them runs: they are let go of once it returns.
    void clear(const char* what) {
        if (firing_ > 0) {
            clearedAs_ = what;
            return;
        }
        clearedAs_ = nullptr;
        auto list = std::move(list_);
        list_.clear();
        for (auto& [token, handler] : list) letGo(handler, what, true);
    }
    bool empty() const { return list_.empty(); }

private:
    std::vector<std::pair<INT64, Handler*>> list_;
    INT64 next_ = 0;
    int firing_ = 0;
    const char* clearedAs_ = nullptr;
};

class Settings final : public Counted<UnimplementedICoreWebView2Settings3> {
public:
    Settings();
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override { return put("AreDevToolsEnabled", value); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
        return put("AreDefaultContextMenusEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override { return put("IsStatusBarEnabled", value); }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
        return put("IsZoomControlEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
        return put("AreBrowserAcceleratorKeysEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override { return put("IsScriptEnabled", value); }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override { return put("IsWebMessageEnabled", value); }
    HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* out) override;

    std::string page;
    int view = 0;

private:
    HRESULT put(const char* name, BOOL value);
    bool webMessages_ = true;
};

class Profile final : public Counted<UnimplementedICoreWebView2Profile> {
public:
    Profile() : Counted("profile", {&IID_ICoreWebView2Profile}) {}
    HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme) override;
    HRESULT STDMETHODCALLTYPE get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* out) override {
        return out ? (*out = scheme_, S_OK) : E_POINTER;
    }
    std::string page;
    int view = 0;

private:
    COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme_ = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
};

class WebView final : public Counted<UnimplementedICoreWebView2_19> {
public:
    WebView(HWND host, Environment* environment);

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return handOut(uri_, out); }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE Reload() override;
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override;
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override;
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
        return resources_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
        return navigationStarting_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
        return navigationCompleted_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
        return newWindows_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
        return messages_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
        return failures_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE Resume() override;
    HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* out) override {
        return out ? (*out = suspended_, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** out) override;
    HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* out) override {
        return out ? (*out = level_, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) override;

    // From the controller.
    void setVisible(bool visible);
    void close();

    // For the page's script.
    const std::string& page() const { return page_; }
    int id() const { return id_; }
    HWND host() const { return host_; }
    bool suspended() const { return suspended_ != FALSE; }
    bool visible() const { return visible_; }
    COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level() const { return level_; }
    void sendMessage(const std::string& source, const std::string& json);
    bool navigationCancelled(const std::string& uri, bool byUser);
    std::pair<bool, bool> newWindowHandled(const std::string& uri, bool byUser);  // handled, given a window
    // A crashed browser takes every view of its environment with it.
    void crash(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    bool closed() const { return closed_; }
    // Lets the page's script look again at what it waits for.
    void changed();

protected:
    void finished() override;

private:
    void load(std::string uri);
    // The response the program's handler gave, or nothing; recorded either way.
    std::string fetch(const std::string& uri, bool document);
    bool filtered(const std::string& uri) const;

    HWND host_;
    Environment* environment_;  // held, as the runtime's views hold theirs
    int id_;
    std::string uri_;
    std::string page_;
    bool closed_ = false;
    bool visible_ = false;
    BOOL suspended_ = FALSE;
    int postedWhileSuspended_ = 0;
    COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level_ = COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL;
    UINT64 navigations_ = 0;
    std::vector<std::string> filters_;
    Settings* settings_ = nullptr;
    Profile* profile_ = nullptr;
    std::unique_ptr<PageScript> script_;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources_;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigationStarting_;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted_;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> newWindows_;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages_;
    Handlers<ICoreWebView2ProcessFailedEventHandler> failures_;
};

class Controller final : public Counted<UnimplementedICoreWebView2Controller2> {
public:
    Controller(HWND host, Environment* environment);

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override { return out ? (*out = visible_, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override { return out ? (*out = bounds_, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override;
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override { return out ? (*out = host_, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override;
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override {
        return out ? (*out = background_, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;
    int viewId() const { return view_->id(); }
    // Made for a browser that has ended: only Close is of any use.
    void endedBefore() { ofEndedBrowser_ = true; }

protected:
    void finished() override;

private:
    HWND host_;
    WebView* view_;
    BOOL visible_ = TRUE;
    bool closed_ = false;
    bool ofEndedBrowser_ = false;
    bool usable(const char* call);
    RECT bounds_{};
    COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

class Environment final : public Counted<UnimplementedICoreWebView2Environment> {
public:
    Environment() : Counted("environment", {&IID_ICoreWebView2Environment}) {}
    void add(WebView* view) { views_.push_back(view); }
    static bool heldAny() { return heldAny_; }
    void browserExited();
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override;

private:
    std::vector<WebView*> views_;             // not held: ended views are marked, never freed
    static inline int controllersAsked_ = 0;  // over every environment
    static inline bool heldAny_ = false;
    struct Held {
        HWND parent;
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler;
        int asked;
    };
    std::vector<Held> held_;
};

inline constexpr const char* kStandInVersion = "130.0.0.0 stand-in";

}  // namespace standin
