#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kc::bridge {

// Scripts for the pages, in the order they were made, until the main thread
// runs them. A busy main thread must not let a flooding Kestrov grow the app
// without end: past a bound, the oldest waiting device event goes. Nothing
// else is ever dropped (replies, state, settings, update progress).
class PageOutbox {
public:
    struct Script {
        std::string text;
        std::optional<std::string> windowLabel;  // nullopt: every window
        bool droppable = false;
    };
    struct Taken {
        std::vector<Script> scripts;
        std::uint64_t dropped = 0;  // since the last take
    };

    // mostDroppable: how many device events may wait (at least 1).
    explicit PageOutbox(std::size_t mostDroppable) : mostDroppable_(mostDroppable) {}

    // Any thread. True when the outbox was empty: the caller then has the main thread take().
    bool put(Script script);
    Taken take();

private:
    const std::size_t mostDroppable_;
    std::mutex mutex_;
    std::deque<Script> waiting_;
    std::size_t droppableWaiting_ = 0;
    std::uint64_t dropped_ = 0;
};

// Main thread: what the pages get now. Device events dropped since the last
// call are logged once, in the same words whatever the web view.
std::vector<PageOutbox::Script> takeForPages(PageOutbox& outbox);

}  // namespace kc::bridge
