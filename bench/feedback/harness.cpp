// Measures the feedback thread with the real label window: its wake-ups
// while nothing shows, and the process's CPU time while one label shows.
// Prints "name: value" lines. Arguments: idle seconds, label seconds.
#include <gtk/gtk.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "feedback/feedback.h"
#include "platform/linux/named_threads.h"
#include "platform/linux/overlay/gtk_overlay_window.h"

namespace {

using namespace kc;
using Seconds = std::chrono::duration<double>;

struct ThreadCounters {
    // Stays -1 when no thread had the name, which a real count can't be.
    long switches = -1;  // voluntary and involuntary context switches
};

// Finds the thread by comparing the name in each task's comm file. Linux keeps at most 15
// characters of a thread name there, so a longer name would not match.
ThreadCounters feedbackThread() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != feedback::kFeedbackThreadName) continue;
        std::ifstream status(task.path() / "status");
        // Starts from 0 instead of the default -1, which would make the sum one too small.
        ThreadCounters out{0};
        // The status file has a voluntary and a nonvoluntary line, and both contain the text
        // searched for. Counts of 40 and 2 add up to 42; stol skips the blank after the colon.
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos)
                out.switches += std::stol(line.substr(line.find(':') + 1));
        return out;
    }
    return {};
}

// Adds user and system time over all threads of the process, so GTK's drawing on the main thread
// counts as well as the feedback thread.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Turns GTK's loop as the app does, without polling.
void runLoopFor(Seconds length) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The interval is in whole milliseconds: 0.2 s becomes 200.
    g_timeout_add(
        static_cast<guint>(length.count() * 1000),
        +[](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            // Makes the timer fire once; the source is gone before the loop is released below.
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

// A mistyped length must stop the run, not measure nothing: 0 then.
double secondsArg(const char* text) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // The whole text must be a number: "5s" stops at the "s", and an empty text leaves end at its
    // start, so both give 0. Zero and negative lengths give 0 too.
    return end != text && *end == '\0' && seconds > 0 ? seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const double idleSeconds = argc > 1 ? secondsArg(argv[1]) : 30;
    const double labelSeconds = argc > 2 ? secondsArg(argv[2]) : 3;
    if (idleSeconds <= 0 || labelSeconds <= 0) {
        (void)std::fprintf(stderr, "usage: feedback_harness [IDLE_SECONDS [LABEL_SECONDS]], both above 0\n");
        return 2;
    }
    // Has to come before GTK starts, since that is when the display is opened.
    gdk_set_allowed_backends("x11");
    // Returns false without a display, where gtk_init would end the process itself.
    if (!gtk_init_check(&argc, &argv)) {
        (void)std::fprintf(stderr, "no X display\n");
        return 1;
    }
    // The events, the overlay and the thread starter are declared outside the block below, so they
    // are still there when Feedback is destroyed at its end.
    ports::NoEvents events;
    platform::linux_desktop::GtkOverlayWindow overlay([]() -> Result<GtkWidget*> { return gtk_drawing_area_new(); });
    platform::linux_desktop::NamedThreadStarter threads;
    {
        feedback::Feedback feedback(events);
        feedback.attach(overlay, threads);
        // The label length goes in as milliseconds, 3 s as 3000, so the label lasts as long as the
        // measurement. The loop that follows blocks on GTK events until the overlay has its
        // window.
        feedback.applyFeedback(true, static_cast<std::uint32_t>(labelSeconds * 1000));
        while (!overlay.window()) g_main_context_iteration(nullptr, TRUE);
        // Lets the start-up work settle, so its wake-ups fall before the first count.
        runLoopFor(Seconds(0.2));

        long before = feedbackThread().switches;
        runLoopFor(Seconds(idleSeconds));
        std::printf("feedback thread wake-ups while idle for %.0f s: %ld\n", idleSeconds,
                    feedbackThread().switches - before);

        // Read afresh, so that neither the idle stretch nor its printing counts towards the label.
        before = feedbackThread().switches;
        double cpu = processCpuSeconds();
        feedback.showFeedback(feedback::FeedbackKind::KeyClick, "Left click");
        runLoopFor(Seconds(labelSeconds));
        std::printf("process CPU time while one label shows for %.0f s: %.1f ms\n", labelSeconds,
                    (processCpuSeconds() - cpu) * 1000);
        std::printf("feedback thread wake-ups while the label shows: %ld\n", feedbackThread().switches - before);
        overlay.close();
    }
    return 0;
}
