/*
 * Measures the process's heap and judges events and log lines as they arrive. The event sink and
 * the log sink work alike: under a mutex each one counts the item, checks it on the calling thread
 * and stores only the text of the first failure, so a test can poll them while other threads still
 * report. An empty problem text means that nothing has failed so far. The event check also carries
 * the last event number from one payload to the next, so payloads must arrive in order.
 */
#pragma once
// Checks that run on every announcement and every log line of a long run
// without keeping them, so the run's own memory stays flat.
#include <malloc.h>
#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "json/write.h"
#include "ports/events.h"

#ifndef _WIN32
// Weak, so the program links without a sanitizer; the address is then null, which heapInUse tests
// before calling.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
#endif

namespace kc::testing {

// Bytes the process has allocated and not freed.
inline std::size_t heapInUse() {
#ifdef _WIN32
    // The C runtime's heap, walked block by block.
    std::size_t used = 0;
    // Must start zeroed: the walk continues from the block held in entry, and null means the first
    // one.
    _HEAPINFO entry{};
    while (_heapwalk(&entry) == _HEAPOK)
        if (entry._useflag == _USEDENTRY) used += entry._size;
    return used;
#else
    if (&__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    // Large blocks are mapped outside the arenas, so uordblks alone would miss them; hblkhd adds
    // them.
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Every "kestrov:state" payload must describe a state the link can be in.
class CheckedEvents final : public ports::EventSink {
public:
    void emit(std::string_view event, const json::Ordered& payload, const ports::EventTarget&) override {
        std::lock_guard lock(mutex_);
        ++counts_[std::string(event)];
        if (event == "kestrov:state") check(payload);
    }
    std::size_t count(const std::string& event) {
        std::lock_guard lock(mutex_);
        return counts_[event];
    }
    std::string firstProblem() {
        std::lock_guard lock(mutex_);
        return problem_;
    }

private:
    void fail(const std::string& why, const json::Ordered& payload) {
        // Later problems are dropped, which keeps the cause rather than its consequences and
        // bounds the memory.
        if (problem_.empty()) problem_ = why + ": " + json::compact(payload);
    }
    void check(const json::Ordered& p) {
        // Presence is checked first, so the lookups below can index every key.
        for (const char* key : {"connection", "name", "info", "status", "lastEvent", "commands", "updates", "slot"})
            if (!p.contains(key)) return fail(std::string("no ") + key, p);
        const std::string connection = p["connection"].is_string() ? p["connection"].get<std::string>() : "";
        if (connection == "searching") {
            for (const char* key : {"name", "info", "status", "lastEvent", "slot"})
                if (!p[key].is_null()) return fail(std::string("searching with ") + key, p);
            if (p["commands"] != false || p["updates"] != false) return fail("searching with capabilities", p);
            // A new connection may number its events afresh. After 57, a 1 passes if a searching
            // state came between, and fails otherwise; a repeated 57 passes, since one event can
            // appear in several states.
            lastEvent_ = 0;
        } else if (connection == "connected") {
            if (!p["name"].is_string() || !p["info"].is_object() || !p["status"].is_object())
                return fail("connected without name, info or status", p);
            if (p["info"]["protocol"] != 1) return fail("connected with another protocol", p);
            int battery = p["status"]["battery"].get<int>();
            if (battery < -1 || battery > 100) return fail("battery out of range", p);
            if (p["updates"] == true && !p["slot"].is_string()) return fail("updates without a slot", p);
            if (p["lastEvent"].is_object()) {
                auto n = p["lastEvent"]["n"].get<std::uint32_t>();
                if (n < lastEvent_) return fail("events went backwards", p);
                lastEvent_ = n;
            }
        } else {
            return fail("unexpected connection", p);
        }
    }

    std::mutex mutex_;
    std::map<std::string, std::size_t> counts_;
    std::uint32_t lastEvent_ = 0;
    std::string problem_;
};

// Counts the log's lines and checks that each is one whole line of the log's format.
class CheckedLines final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // mutex_ belongs to base_sink, which already holds it when it calls sink_it_. Locking it again
    // there would deadlock, so only the readers lock.
    std::size_t lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::string firstBroken() {
        std::lock_guard lock(mutex_);
        return broken_;
    }

    static bool whole(std::string_view line) {
        // [YYYY-MM-DD][HH:MM:SS][LEVEL][target] message\n
        auto digitsAt = [&](std::size_t at, std::size_t n) {
            for (std::size_t i = at; i < at + n; ++i)
                if (i >= line.size() || line[i] < '0' || line[i] > '9') return false;
            return true;
        };
        // The size test comes first: it makes back() valid on an empty line and covers the fixed
        // indexes up to 22 and the substr(23) below. The first newline must also be the last
        // character, so a message with a newline inside fails.
        if (line.size() < 26 || line.back() != '\n' || line.find('\n') != line.size() - 1) return false;
        if (line.substr(0, 1) != "[" || !digitsAt(1, 4) || line[5] != '-' || !digitsAt(6, 2) || line[8] != '-' ||
            !digitsAt(9, 2) || line.substr(11, 2) != "][" || !digitsAt(13, 2) || line[15] != ':' || !digitsAt(16, 2) ||
            line[18] != ':' || !digitsAt(19, 2) || line.substr(21, 2) != "][")
            return false;
        std::string_view rest = line.substr(23);
        bool level = rest.starts_with("INFO][") || rest.starts_with("WARN][") || rest.starts_with("ERROR][");
        // The target is matched without its closing bracket, so kestrov_companion_lib::settings
        // passes as well as the bare name.
        return level && rest.find("][kestrov_companion_lib") != std::string_view::npos &&
               rest.find("] ") != std::string_view::npos;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t out;
        formatter_->format(msg, out);
        std::string_view line(out.data(), out.size());
        ++lines_;
        if (!whole(line) && broken_.empty()) broken_ = std::string(line);
    }
    void flush_() override {}

private:
    std::size_t lines_ = 0;
    std::string broken_;
};

}  // namespace kc::testing
