#pragma once
// The one process-wide log. Records below info do not exist here: the
// levels are error, warn and info, and nothing else is ever written.
#include <cstddef>
#include <memory>
#include <string_view>

namespace spdlog::sinks {
class sink;
}

namespace kc::log {

enum class Level { Error, Warn, Info };

namespace target {
inline constexpr std::string_view app = "kestrov_companion_lib";
inline constexpr std::string_view settings = "kestrov_companion_lib::settings";
inline constexpr std::string_view tray = "kestrov_companion_lib::tray";
inline constexpr std::string_view ble = "kestrov_companion_lib::ble";
inline constexpr std::string_view bleLink = "kestrov_companion_lib::ble::winrt";
inline constexpr std::string_view keyclicks = "kestrov_companion_lib::keyclicks";
inline constexpr std::string_view keyclicksHook = "kestrov_companion_lib::keyclicks::hook";
inline constexpr std::string_view feedback = "kestrov_companion_lib::feedback";
inline constexpr std::string_view feedbackWindow = "kestrov_companion_lib::feedback::windows";
inline constexpr std::string_view diagnostics = "kestrov_companion_lib::diagnostics";
// Lines the pages write about their own failures.
inline constexpr std::string_view page = "kestrov_companion_lib::page";
}  // namespace target

// A record holds at most this much of its message: one page's or device's
// text must not make a line that rotation can't split or that fills memory.
inline constexpr std::size_t kMaxMessageBytes = 4096;

void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }

// Outputs. Each sink gets whole lines in the log's format.
void addSink(std::shared_ptr<spdlog::sinks::sink> sink);
void removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink);
// Waits for the records being written and drops every output: the program
// is on its way out, and nothing after this reaches a file or the terminal.
void close();
// Writes the log's last line and closes it in one step: no other thread's record comes after it.
void closeWith(Level level, std::string_view target, std::string_view message);

}  // namespace kc::log
