#pragma once
// The scripted page: what a page of ours does once loaded, read from the file
// named by KESTROV_WEBVIEW2_STANDIN_SCRIPT ({"<page file>": [steps...]}).
// "refuseControllers": [n, ...] fails the n-th controller asked for;
// "holdControllers": [n, ...] answers it only after the browser ended.
// A view made again for the same page (after the browser ended) plays
// "<page file> again", if there is one. Steps run one after another; a step that waits for the program (an answer,
// a reload, a suspension) holds the rest until that state is reached.
#include <memory>
#include <set>
#include <string>

#include "record.h"

namespace standin {

class WebView;

// A setting of the script's own beside the pages, or null.
Json scriptSetting(const std::string& key);

class PageScript {
public:
    // Nothing when no script names the view's page.
    static std::unique_ptr<PageScript> load(WebView& view);
    PageScript(WebView& view, std::string name, Json steps)
        : view_(view), name_(std::move(name)), steps_(std::move(steps)) {}

    void loaded();
    void posted(const Json& message);
    void changed();

private:
    void run();
    // True when the step is done; false when it waits.
    bool start(const Json& step);
    bool reached() const;
    void finish(Json line);

    WebView& view_;
    std::string name_;
    Json steps_;
    std::size_t next_ = 0;
    int lastId_ = 0;
    std::string origin_;
    // What the current step waits for.
    enum class Waiting { Nothing, Answer, Load, State } waiting_ = Waiting::Nothing;
    int awaitedId_ = 0;
    Json awaited_;
    Json current_;
    std::set<int> foreignIds_;
    std::set<std::string> events_;
};

}  // namespace standin
