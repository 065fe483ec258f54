/*
 * Keeps labelled WebKitGTK views and carries messages between their pages and the dispatcher.
 * Pages load from the bundle through a URI scheme of the app's own, and decidePolicy turns other
 * navigation away or hands it to the opener. A page's message enters at onScriptMessage and goes
 * through received to the bridge; replies and events leave through send, wait in the outbox, and
 * are run as script by deliver in a main-thread task. createView enters each view in windows_, the
 * map that addresses them by label, and the view's destroy signal takes it out again.
 */
#include "platform/linux/shell/web_views.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "bridge/bridge_protocol.h"
#include "bridge/page_bundle.h"
#include "bridge/page_calls.h"
#include "common/outside_address.h"
#include "common/product.h"
#include "log/log.h"
#include "platform/linux/glib_handoff.h"
#include "platform/linux/shell/heap_trim.h"

namespace kc::platform::linux_desktop {

// Shared between windows_ and the closures of two signals, so it lives until the last of them lets
// go. The view pointer is borrowed, takes no reference, and is null until createView has built the
// widget.
struct WebViews::Window {
    WebViews* owner;
    std::string label;
    WebKitWebView* view;
    bridge::SenderWarnings warned{};
};

namespace {

void serveBundle(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<bridge::PageResource> page = uri ? bridge::findPage(uri) : std::nullopt;
    // A request has to be finished one way or the other, so an unknown address ends in a "not
    // found" error.
    if (!page) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The stream reads the page's bytes where they lie, with no copy and no free function, so they
    // must stay valid until WebKit has read them.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(page->body.data(), static_cast<gssize>(page->body.size()), nullptr);
    std::string mime(page->mimeType);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page->body.size()), mime.c_str());
    g_object_unref(stream);
}

// Only our own pages load; links to the web leave through the opener.
gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    // FALSE leaves responses to WebKit's default handling. They also carry another decision type,
    // which the navigation cast below wouldn't fit.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    // Only navigation within the view is let through. A request for a new window is ignored here
    // even when it names one of our own pages.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && bridge::isOwnPage(target)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // Requiring a user gesture keeps a page's script from opening outside addresses by itself.
    // What is refused gets a log line, except about:blank, which pages may request harmlessly and
    // often.
    if (openerAllows(target) && webkit_navigation_action_is_user_gesture(action)) {
        if (Status opened = static_cast<ports::Opener*>(data)->openUri(target); !opened)
            log::warn(log::target::app, "can't open " + target + ": " + opened.error().message);
    } else if (target != "about:blank") {
        log::warn(log::target::app, "refused to load " + target);
    }
    return TRUE;
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    // The closure owns a heap-allocated shared_ptr, so the Window is still there even if windows_
    // has already dropped it.
    auto& window = *static_cast<std::shared_ptr<WebViews::Window>*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The posted value is turned into JSON text: postMessage({a: 1}) arrives as {"a":1}. A null
    // result is passed on as an empty message.
    char* text = jsc_value_to_json(value, 0);
    std::string message = text ? text : "";
    g_free(text);
    window->owner->received(window, message);
}

#ifdef KESTROV_TEST_HOOKS
// Reports each new label once a frame holding it has been drawn: the timeout
// queued from the animation frame runs after that frame's paint. The page
// lays a label's spaces out as no-break spaces; the text goes back as it came.
constexpr const char* kPaintReportHandler = "kestrovTestPaint";
// Injected at document start, before there is a body, so it observes the document itself. The
// classList test passes over text nodes, which have none.
constexpr const char* kPaintReportScript = R"js(
new MutationObserver((records) => {
  for (const record of records)
    for (const node of record.addedNodes)
      if (node.classList && node.classList.contains('label'))
        requestAnimationFrame(() => setTimeout(() =>
          window.webkit.messageHandlers.kestrovTestPaint.postMessage(node.textContent.replace(/\u00a0/g, ' ')), 0));
}).observe(document, {childList: true, subtree: true});
)js";
#endif

}  // namespace

WebViews::WebViews(GtkApplication* application, ports::TaskRunner& runner, ports::Opener& opener, bool automation)
    : application_(application),
      runner_(runner),
      opener_(opener),
      automation_(automation),
      mayCall_(bridge::windowMayCall) {
    // Made at once, so that the page scheme and, in test builds, the automation handler are in
    // place before the first view.
    context();
}

WebKitWebContext* WebViews::context() {
    if (context_) return context_;
    context_ = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context_, std::string(bridge::kPageScheme).c_str(), serveBundle, nullptr,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Module scripts need a secure, CORS-capable origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(bridge::kPageScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(bridge::kPageScheme).c_str());
    // This model has WebKit do without its cache to save memory; serveBundle answers from memory
    // anyway.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
#ifdef KESTROV_TEST_HOOKS
    if (automation_) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "kestrov-companion");
                             webkit_application_info_set_version(info, 1, 0, 0);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                                  auto* self = static_cast<WebViews*>(d);
                                                  // The callback may build the main view, so the
                                                  // lookup has to come after it. The driver is given
                                                  // that existing view, or null if there still is
                                                  // none.
                                                  if (self->needMainView_) self->needMainView_();
                                                  auto found = self->windows_.find("main");
                                                  return found == self->windows_.end() ? nullptr : found->second->view;
                                              }),
                                              data);
                         }),
                         this);
    }
#endif
    return context_;
}

WebViews::~WebViews() {
    // Drops only our own reference. The views' closures point back to this object, so the views
    // must be destroyed before it.
    if (context_) g_object_unref(context_);
}

// Hands back a new widget with a floating reference, which the caller takes over by putting it in
// a container. The label must be unused, since windows_ holds one view for each.
Result<WebKitWebView*, std::string> WebViews::createView(const std::string& label, const std::string& page) {
    if (windows_.count(label)) return failed("a window labelled " + label + " already exists");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto window = std::make_shared<Window>(Window{this, label, nullptr});
    // Connected before the handler is registered, so that no early message is missed. GLib owns
    // the copied shared_ptr and frees it with the closure.
    g_signal_connect_data(content, ("script-message-received::" + std::string(bridge::kMessageHandler)).c_str(),
                          G_CALLBACK(onScriptMessage), handToGlib(std::make_unique<std::shared_ptr<Window>>(window)),
                          &dropFromGlibClosure<std::shared_ptr<Window>>, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(content, std::string(bridge::kMessageHandler).c_str());
#ifdef KESTROV_TEST_HOOKS
    // The callback is looked at only here, so onLabelPainted has to be called before the overlay's
    // view is created.
    if (label == "overlay" && labelPainted_) {
        g_signal_connect(content, (std::string("script-message-received::") + kPaintReportHandler).c_str(),
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                             char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                             static_cast<WebViews*>(data)->labelPainted_(text ? text : "");
                             g_free(text);
                         }),
                         this);
        webkit_user_content_manager_register_script_message_handler(content, kPaintReportHandler);
        WebKitUserScript* report =
            webkit_user_script_new(kPaintReportScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, report);
        webkit_user_script_unref(report);
    }
#endif

    // Only the main view is put under the driver's control; others stay ordinary views even in an
    // automation run.
    bool automated = automation_ && label == "main";
    // Our pages are flat: drawn in software they spare the web process a GL
    // context and its driver, tens of megabytes for nothing they show.
    // Given at construction, so that both views start alike and share a process.
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    // Our pages are one site: the views share one web process rather than each starting its own.
    WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->view;
    // A related view takes its context from the one it relates to.
    auto* view = WEBKIT_WEB_VIEW(
        related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings,
                               "user-content-manager", content, "is-controlled-by-automation", automated, nullptr)
                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(), "settings", settings,
                               "user-content-manager", content, "is-controlled-by-automation", automated, nullptr));
    // The view holds references of its own by now, so ours are dropped, whether or not creation
    // worked.
    g_object_unref(content);
    g_object_unref(settings);
    if (!view) return failed(std::string("can't create the web view"));
    // The handler gets the opener's bare address, so the opener must outlive the view.
    g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), &opener_);
    // A crashed page would leave an empty window; load it afresh instead.
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer) {
                         // An end asked for through WebKit's API is no crash, and reloading would
                         // undo it.
                         if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                         log::warn(log::target::app, "the page's process ended, loading the page again");
                         webkit_web_view_reload(v);
                     }),
                     nullptr);

    // Loading a page is the busiest moment of a quiet app; what it freed goes back.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         // WebKit reports this event after a failed load too, so memory is given
                         // back in either case.
                         if (event == WEBKIT_LOAD_FINISHED) returnFreeHeap();
                     }),
                     nullptr);

    // The closures share this same Window, so the message handler sees the pointer as well.
    window->view = view;
    windows_[label] = window;
    // A view that is gone, with its window, no longer receives anything.
    g_signal_connect_data(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                              auto* held = static_cast<std::shared_ptr<Window>*>(data);
                              auto& windows = (*held)->owner->windows_;
                              // Both the label and the object must match, so a different window
                              // entered under the same label is left alone.
                              if (auto found = windows.find((*held)->label);
                                  found != windows.end() && found->second == *held)
                                  windows.erase(found);
                          }),
                          handToGlib(std::make_unique<std::shared_ptr<Window>>(window)),
                          &dropFromGlibClosure<std::shared_ptr<Window>>, GConnectFlags(0));
    // Loading starts last, with the signals connected and the label entered, so that the first
    // navigation already passes decidePolicy and a reply can find the view.
    webkit_web_view_load_uri(view, bridge::pageUri(page).c_str());
    return view;
}

void WebViews::reloadPage(const std::string& label) {
    // An unknown label is passed over silently.
    if (auto found = windows_.find(label); found != windows_.end() && found->second->view)
        webkit_web_view_reload(found->second->view);
}

Result<ports::NativeWindow, std::string> WebViews::create(const ports::WebWindowOptions& options) {
    // The view comes first, so a failure returns before any GTK window has been made.
    Result<WebKitWebView*, std::string> view = createView(options.label, options.page);
    if (!view) return view.error();

    GtkWidget* gtkWindow = gtk_application_window_new(application_);
    GtkWindow* w = GTK_WINDOW(gtkWindow);
    gtk_window_set_title(w, options.title.c_str());
    gtk_window_set_default_size(w, options.width, options.height);
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    // The container takes over the view's floating reference; from here on, destroying the window
    // destroys the view and so clears its entry in windows_.
    gtk_container_add(GTK_CONTAINER(gtkWindow), GTK_WIDGET(*view));
    // Shown even when the window stays hidden, so that showing the window later is enough.
    gtk_widget_show(GTK_WIDGET(*view));
    if (options.visible) gtk_widget_show(gtkWindow);
    return ports::NativeWindow{gtkWindow};
}

GtkWidget* WebViews::window(const std::string& label) const {
    auto found = windows_.find(label);
    if (found == windows_.end()) return nullptr;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(found->second->view));
    // For a widget that isn't in a window yet, GTK returns its topmost ancestor, possibly the view
    // itself. The check turns that into null.
    return gtk_widget_is_toplevel(toplevel) ? toplevel : nullptr;
}

void WebViews::received(const std::shared_ptr<Window>& window, const std::string& messageJson) {
    // The sender's label and address come from the view, not from the message, so a page can't
    // claim to be another. A view without an address doesn't count as our own page.
    const char* uri = webkit_web_view_get_uri(window->view);
    bridge::handlePageMessage({window->label, uri ? uri : "", uri && bridge::isOwnPage(uri), messageJson},
                              window->warned, dispatcher_, mayCall_,
                              {bridge::settleMessage, [this, label = window->label](std::string message) {
                                   // The label is captured by copy, so a reply can outlast its
                                   // window; deliver then finds no such label and drops it.
                                   send({std::move(message), label, false});
                               }});
}

void WebViews::deliver(const std::string& label, const std::string& message) {
    auto found = windows_.find(label);
    if (found == windows_.end()) return;
    // Static strings are built once and give the C calls the terminated text they need.
    static const std::string body(bridge::kDeliveryBody);
    static const std::string argument(bridge::kDeliveryArgument);
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    // The message travels as a named argument, not as part of the script's source, so quotes and
    // line breaks in it need no escaping.
    g_variant_dict_insert_value(&dict, argument.c_str(), g_variant_new_string(message.c_str()));
    // WebKit takes a reference of its own and leaves a floating one floating:
    // unsunk, every message would stay in the app's memory.
    GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&dict));
    webkit_web_view_call_async_javascript_function(found->second->view, body.c_str(), static_cast<gssize>(body.size()),
                                                   arguments, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(arguments);
}

void WebViews::emit(std::string_view event, const json::Ordered& payload, const ports::EventTarget& target) {
    // Without a window label in the target, the event goes to every window. The last field is true
    // for "kestrov:event" alone; replies from received carry false.
    send({bridge::eventMessage(event, payload), target.windowLabel, event == "kestrov:event"});
}

void WebViews::send(bridge::PageOutbox::Script message) {
    // A main-thread task is posted only when put returns true. It holds a bare pointer to this
    // object, so it must have run before the object is destroyed.
    if (outbox_.put(std::move(message))) runner_.runOnMain([this] { runWaitingScripts(); });
}

void WebViews::runWaitingScripts() {
    for (const bridge::PageOutbox::Script& message : bridge::takeForPages(outbox_)) {
        // A message with a label goes to that window alone. One without goes to those open now,
        // not those open when it was sent: with "main" and "overlay" open, it is delivered twice,
        // once to each.
        if (message.windowLabel) {
            deliver(*message.windowLabel, message.text);
            continue;
        }
        // Calling deliver only starts the script and leaves windows_ as it is, so the map can be
        // walked meanwhile.
        for (const auto& [name, window] : windows_) deliver(name, message.text);
    }
}

}  // namespace kc::platform::linux_desktop
