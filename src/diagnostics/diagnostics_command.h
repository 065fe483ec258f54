#pragma once
#include <filesystem>
#include <functional>
#include <optional>

#include "commands/dispatcher.h"
#include "diagnostics/report.h"
#include "ports/file_dialogs.h"
#include "ports/opener.h"

namespace kc::diagnostics {

struct DiagnosticsSources {
    ports::FileDialogs* dialogs = nullptr;
    // Copies the shared records, one lock at a time.
    std::function<ReportFacts(std::string generatedAt)> gatherFacts;
    std::optional<std::filesystem::path> logFolder;
    std::optional<std::filesystem::path> saveFolder;  // where the save dialog starts: the user's documents
    ports::Opener* opener = nullptr;
};

// Asks where to save, builds the report and writes it; gives the path, or
// nothing when the user cancelled.
Result<std::optional<std::filesystem::path>, std::string> saveDiagnostics(const DiagnosticsSources& sources,
                                                                          const std::string& generatedAt,
                                                                          const std::string& defaultFileName);

// "save_diagnostics", on a worker, and "show_saved_diagnostics", which shows
// the report saved last in its folder.
void addDiagnosticsCommand(commands::Dispatcher& dispatcher, DiagnosticsSources sources);

}  // namespace kc::diagnostics
