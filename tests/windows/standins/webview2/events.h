#pragma once
// The arguments of the web view's events, as the runtime hands them to the
// program's handlers: each lives only as long as someone holds it.
#include <string>

#include "counted.h"
#include "unimplemented.h"

namespace standin {

class Request final : public Counted<UnimplementedICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::string uri)
        : Counted("web resource request", {&IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return handOut(uri_, out); }
    // The method is GET whatever the URI.
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { return handOut("GET", out); }

private:
    std::string uri_;
};

class Response final : public Counted<UnimplementedICoreWebView2WebResourceResponse> {
public:
    Response(IStream* content, int status, std::string reason, std::string headers)
        : Counted("web resource response", {&IID_ICoreWebView2WebResourceResponse}),
          content_(content),
          status_(status),
          reason_(std::move(reason)),
          headers_(std::move(headers)) {
        // The response keeps its own reference, so the program may release the stream once the
        // response exists.
        if (content_) content_->AddRef();
    }
    // The comma expression stores the value and then yields S_OK, while a null out gives
    // E_POINTER. The other one-line getters of numbers and flags work the same way.
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override { return out ? (*out = status_, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override { return handOut(reason_, out); }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
        if (!out) return E_POINTER;
        *out = content_;
        // The caller gets a reference of its own and must release it. A response without content
        // gives S_OK and a null stream.
        if (content_) content_->AddRef();
        return S_OK;
    }
    const std::string& headers() const { return headers_; }
    int status() const { return status_; }
    // The body, read as the runtime does: from where the stream stands to its end.
    std::string body() const {
        std::string out;
        if (!content_) return out;
        // Reading moves the stream on, so a second call returns only what is left. A failed read
        // ends the loop just as the end of the stream does, and what was read before it is
        // returned.
        char chunk[4096];
        ULONG read = 0;
        while (SUCCEEDED(content_->Read(chunk, sizeof chunk, &read)) && read > 0) out.append(chunk, read);
        return out;
    }

protected:
    void finished() override {
        // The stream is the program's: once the runtime has read it, nobody holds it.
        letGo(content_, "response stream", true);
        // An ended object stays in memory, so a late body() or get_Content finds no stream here
        // rather than one already released.
        content_ = nullptr;
    }

private:
    IStream* content_;
    int status_;
    std::string reason_;
    std::string headers_;
};

class ResourceRequestedArgs final : public Counted<UnimplementedICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit ResourceRequestedArgs(std::string uri)
        : Counted("web resource requested args", {&IID_ICoreWebView2WebResourceRequestedEventArgs}),
          request_(make<Request>(std::move(uri))) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        onUiThread("get_Request");
        if (!out) return E_POINTER;
        // Each call hands out the same Request with one more reference, which the caller has to
        // release.
        request_->AddRef();
        *out = request_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
        if (!out) return E_POINTER;
        *out = response_;
        if (response_) response_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        onUiThread("put_Response");
        // The new reference is taken before the old one goes, so setting the same response again
        // cannot end it in between. Null is accepted and withdraws an earlier answer.
        if (response) response->AddRef();
        if (response_) response_->Release();
        response_ = response;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
        // Each request is reported as a document load, whatever its URI.
        return out ? (*out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, S_OK) : E_POINTER;
    }
    // Our own, or nothing: the runtime takes only responses it made.
    Response* response() const { return dynamic_cast<Response*>(response_); }

protected:
    void finished() override {
        request_->Release();
        if (response_) response_->Release();
        response_ = nullptr;
    }

private:
    // Holds the first reference from make, given back in finished().
    Request* request_;
    ICoreWebView2WebResourceResponse* response_ = nullptr;
};

class NavigationStartingArgs final : public Counted<UnimplementedICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::string uri, bool byUser, UINT64 id)
        : Counted("navigation starting args", {&IID_ICoreWebView2NavigationStartingEventArgs}),
          uri_(std::move(uri)),
          byUser_(byUser),
          id_(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return handOut(uri_, out); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        return out ? (*out = byUser_, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override { return out ? (*out = FALSE, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return out ? (*out = cancel_, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        onUiThread("put_Cancel");
        // Only records the wish; the code that raised the event has to ask cancelled() after the
        // handler returns.
        cancel_ = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return out ? (*out = id_, S_OK) : E_POINTER; }
    // A BOOL is an integer and any non-zero value means true, so it is compared with FALSE and not
    // with TRUE.
    bool cancelled() const { return cancel_ != FALSE; }

private:
    std::string uri_;
    BOOL byUser_;
    UINT64 id_;
    BOOL cancel_ = FALSE;
};

class NavigationCompletedArgs final : public Counted<UnimplementedICoreWebView2NavigationCompletedEventArgs> {
public:
    // The id is how a program matches this event to its navigation starting event, so both must be
    // built with the same number.
    explicit NavigationCompletedArgs(UINT64 id, bool success)
        : Counted("navigation completed args", {&IID_ICoreWebView2NavigationCompletedEventArgs}),
          id_(id),
          success_(success) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override { return out ? (*out = success_, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
        // Failure has one fixed reason, an aborted connection; success gives UNKNOWN because there
        // is no error to name.
        if (!out) return E_POINTER;
        *out = success_ ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return out ? (*out = id_, S_OK) : E_POINTER; }

private:
    UINT64 id_;
    BOOL success_;
};

class NewWindowArgs final : public Counted<UnimplementedICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowArgs(std::string uri, bool byUser)
        : Counted("new window requested args", {&IID_ICoreWebView2NewWindowRequestedEventArgs}),
          uri_(std::move(uri)),
          byUser_(byUser) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return handOut(uri_, out); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        return out ? (*out = byUser_, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        onUiThread("put_Handled");
        handled_ = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return out ? (*out = handled_, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
        // Only the call is noted, not the window, so no reference is taken and a null window
        // counts as given too. This is separate from handled_, so either can be set without the
        // other.
        givenWindow_ = true;
        return S_OK;
    }
    bool handled() const { return handled_ != FALSE; }
    bool givenWindow() const { return givenWindow_; }

private:
    std::string uri_;
    BOOL byUser_;
    BOOL handled_ = FALSE;
    bool givenWindow_ = false;
};

class MessageArgs final : public Counted<UnimplementedICoreWebView2WebMessageReceivedEventArgs> {
public:
    MessageArgs(std::string source, std::string json)
        : Counted("web message received args", {&IID_ICoreWebView2WebMessageReceivedEventArgs}),
          source_(std::move(source)),
          json_(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return handOut(source_, out); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
        onUiThread("get_WebMessageAsJson");
        // Hands out the JSON text as it is, so a string message keeps its quotes here, unlike in
        // TryGetWebMessageAsString.
        return handOut(json_, out);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
        // Cleared first, so the caller sees null and no stale pointer when the message is not a
        // string.
        if (out) *out = nullptr;
        // With exceptions off, malformed JSON gives a discarded value, which is not a string
        // either, so it ends in E_INVALIDARG like any other type. The JSON text "hi" with its
        // quotes gives hi, while 5 or {"a":1} is refused.
        Json parsed = Json::parse(json_, nullptr, false);
        if (!parsed.is_string()) return E_INVALIDARG;
        return handOut(parsed.get<std::string>(), out);
    }

private:
    std::string source_;
    std::string json_;
};

// Carries only the kind of failure; the interface's other getters are left to the base class.
class ProcessFailedArgs final : public Counted<UnimplementedICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
        : Counted("process failed args", {&IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
        return out ? (*out = kind_, S_OK) : E_POINTER;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

}  // namespace standin
