#pragma once
#include <filesystem>
#include <functional>
#include <optional>

#include "commands/dispatcher.h"
#include "diagnostics/report.h"
#include "ports/file_dialogs.h"

namespace kc::diagnostics {

struct DiagnosticsSources {
    ports::FileDialogs* dialogs = nullptr;
    // Copies the shared records, one lock at a time.
    std::function<ReportFacts(std::string generatedAt)> gatherFacts;
    std::optional<std::filesystem::path> logFolder;
};

// Asks where to save, builds the report and writes it; gives the path, or
// nothing when the user cancelled.
Result<std::optional<std::filesystem::path>, std::string> saveDiagnostics(const DiagnosticsSources& sources,
                                                                          const std::string& generatedAt,
                                                                          const std::string& defaultFileName);

// "save_diagnostics", on a worker.
void addDiagnosticsCommand(commands::Dispatcher& dispatcher, DiagnosticsSources sources);

}  // namespace kc::diagnostics
