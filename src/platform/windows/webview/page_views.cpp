/*
 * Carries traffic between the web views and the app, keyed by window label. A page's message goes
 * from received to the bridge with its sender's address already judged; replies and events go
 * through send into the outbox, and postWaiting hands them to the channels on the main thread.
 * Addresses outside our origin end in openOutside. The page map has no lock, so only emit and send
 * may be called from other threads.
 */
#include "platform/windows/webview/page_views.h"

#include "bridge/bridge_protocol.h"
#include "common/outside_address.h"
#include "log/log.h"

namespace kc::platform::windows_desktop {

PageViews::PageViews(ports::TaskRunner& runner, ports::Opener& opener)
    : runner_(runner), opener_(opener), mayCall_(bridge::windowMayCall) {}

// Replaces an earlier page of the same label, so its sender warnings start afresh. The channel is
// kept as a bare pointer and must live until detach.
void PageViews::attach(const std::string& label, PageChannel& channel) { pages_[label] = Page{&channel}; }

void PageViews::detach(const std::string& label) { pages_.erase(label); }

ServedPage PageViews::serve(std::string_view uri) {
    std::optional<bridge::PageResource> page = bridge::findPage(uri, kPageOrigin);
    if (!page) return {};
    return {200, page->body, page->mimeType};
}

bool PageViews::allowNavigation(std::string_view uri, bool userInitiated) {
    if (bridge::isOwnPage(uri, kPageOrigin)) return true;
    openOutside(uri, userInitiated);
    return false;
}

void PageViews::refuseNewWindow(std::string_view uri, bool userInitiated) {
    // Our pages live in our windows only, never in a browser.
    if (bridge::isOwnPage(uri, kPageOrigin)) return;
    openOutside(uri, userInitiated);
}

void PageViews::openOutside(std::string_view uri, bool userInitiated) {
    std::string target(uri);
    // Both conditions count: an address the opener would take is still refused when a script, not
    // the user, asked for it.
    if (openerAllows(target) && userInitiated) {
        if (Status opened = opener_.openUri(target); !opened)
            log::warn(log::target::app, "can't open " + target + ": " + opened.error().message);
    } else if (target != "about:blank") {
        log::warn(log::target::app, "refused to load " + target);
    }
}

void PageViews::received(const std::string& label, std::string_view sourceUri, const std::string& messageJson) {
    auto found = pages_.find(label);
    if (found == pages_.end()) return;
    bridge::handlePageMessage({label, sourceUri, bridge::isOwnPage(sourceUri, kPageOrigin), messageJson},
                              found->second.warned, dispatcher_, mayCall_,
                              {bridge::settleMessage, [this, label](std::string message) {
                                   send({std::move(message), label, false});
                               }});
}

void PageViews::emit(std::string_view event, const json::Ordered& payload, const ports::EventTarget& target) {
    send({bridge::eventMessage(event, payload), target.windowLabel, event == "kestrov:event"});
}

void PageViews::send(bridge::PageOutbox::Script message) {
    // The channels belong to the main thread, so a drain is queued there, and only when put
    // answers true.
    if (outbox_.put(std::move(message))) runner_.runOnMain([this] { postWaiting(); });
}

void PageViews::postWaiting() {
    for (const bridge::PageOutbox::Script& message : bridge::takeForPages(outbox_)) {
        // A message for a label whose page is gone is dropped; only one without a label goes to
        // every attached page.
        if (message.windowLabel) {
            if (auto found = pages_.find(*message.windowLabel); found != pages_.end())
                found->second.channel->post(message.text);
            continue;
        }
        for (auto& [label, page] : pages_) page.channel->post(message.text);
    }
}

}  // namespace kc::platform::windows_desktop
