#pragma once
// The plain-text diagnostics report: the state of the app and the device,
// then the app's log files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "device/device_state.h"
#include "settings/settings.h"

namespace kc::diagnostics {

struct UpdateLine {
    std::string stage;  // member name: Sending, Failed, ...
    std::string version;
    std::uint64_t done = 0;
    std::uint64_t size = 0;
    std::optional<std::string> error;
};

// Copies of the shared records, each taken under its own lock.
struct ReportFacts {
    std::string generatedAt;
    device::DeviceState device;
    std::optional<UpdateLine> update;  // absent while the update is idle
    std::string deviceSettingsState = "Unavailable";
    std::vector<std::pair<std::string, std::string>> deviceSettingsValues;  // ascending by key
    settings::Settings settings;
    SystemWords words;
    std::string webView = "unknown";
};

// The family and architecture this program was built for, e.g. "linux x86_64".
std::string builtForSystem();

std::string connectionMemberName(device::ConnectionState state);

// Lines 1 to 17, each ended by a line feed.
std::string reportHead(const ReportFacts& facts);

// A whole log file as the app rotates it; only the end of a larger one is read.
inline constexpr std::uintmax_t kLogSectionLimit = 1'000'000;

// One section per log file of `folder`, oldest first, or a line saying there
// are none. Only regular files are read, never through a link, and each at
// most `sectionLimit` bytes.
Result<std::string> logSections(const std::optional<std::filesystem::path>& folder,
                                std::uintmax_t sectionLimit = kLogSectionLimit);

}  // namespace kc::diagnostics
