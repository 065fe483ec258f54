/*
 * Saves the diagnostics report where the user chooses and later shows that file through the
 * desktop's opener. The two commands share one LastSaved: the save runs on a worker and records
 * the path once the write has succeeded, and the show command reads it on the main thread. The
 * record is held in memory, so after a restart there is nothing to show until the next save. The
 * dialogs and the opener are plain pointers and must outlive the registered handlers.
 */
#include "diagnostics/diagnostics_command.h"

#include <memory>
#include <mutex>

#include "common/files.h"
#include "log/log.h"

namespace kc::diagnostics {

Result<std::optional<std::filesystem::path>, std::string> saveDiagnostics(const DiagnosticsSources& sources,
                                                                          const std::string& generatedAt,
                                                                          const std::string& defaultFileName) {
    if (!sources.dialogs) return std::string("can't open the save dialog");
    // The dialog comes before any gathering, so a cancelled save reads no logs.
    ports::DialogAnswer answer = sources.dialogs->chooseFileToSave({.title = "Save diagnostics",
                                                                    .defaultName = defaultFileName,
                                                                    .filters = {{"Text file", {"txt"}}},
                                                                    .folder = sources.saveFolder});
    // The answer has two layers: an error means the dialog failed, a value without a path means
    // the user cancelled. Cancelling is returned as success with an empty optional, so callers
    // must check both layers.
    if (!answer) return answer.error();
    if (!answer->has_value()) return std::optional<std::filesystem::path>();
    const std::filesystem::path path = **answer;

    // The facts are gathered after the dialog closes, so they describe the app at that moment,
    // while generatedAt was fixed by the caller beforehand. gatherFacts must be set: calling an
    // empty std::function throws.
    std::string report = reportHead(sources.gatherFacts(generatedAt));
    Result<std::string> logs = logSections(sources.logFolder);
    // An error here ends the save before the chosen file is touched. A single log that can't be
    // read doesn't come this way; it is noted inside its own section.
    if (!logs) return logs.error().message;
    report += *logs;

    // It holds the private log; a new file beside it is renamed over the name,
    // so a failure leaves an earlier report whole and no link is written through.
    if (Status written = replaceFileContent(path, report, {.ownerOnly = true, .makeFolders = false}); !written)
        return "can't write " + pathText(path) + ": " + written.error().message;
    // Logged after the logs were collected, so this line is not in the report it speaks of.
    log::info(log::target::diagnostics, "diagnostics saved to " + pathText(path));
    return std::optional(path);
}

namespace {

// Saved on a worker, shown from the main thread.
class LastSaved {
public:
    void set(const std::filesystem::path& path) {
        std::lock_guard lock(mutex_);
        path_ = path;
    }
    // Returns a copy, so the lock is released before the caller hands the path to the opener.
    std::optional<std::filesystem::path> get() const {
        std::lock_guard lock(mutex_);
        return path_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> path_;
};

}  // namespace

// The handlers run after this function has returned, so they own what they use: the sources are
// moved into one, and both share the LastSaved through a shared_ptr.
void addDiagnosticsCommand(commands::Dispatcher& dispatcher, DiagnosticsSources sources) {
    auto lastSaved = std::make_shared<LastSaved>();
    dispatcher.add("show_saved_diagnostics", commands::RunsOn::Main,
                   [lastSaved, opener = sources.opener](const commands::CommandArgs&) -> commands::CommandResult {
                       std::optional<std::filesystem::path> path = lastSaved->get();
                       if (!path) return std::string("No diagnostics report has been saved yet.");
                       if (!opener) return std::string("Files can't be shown on this desktop.");
                       if (Status shown = opener->showFile(*path); !shown) return shown.error().message;
                       return json::Ordered();
                   });
    dispatcher.add(
        "save_diagnostics", commands::RunsOn::Worker,
        [lastSaved, sources = std::move(sources)](const commands::CommandArgs& args) -> commands::CommandResult {
            // Both arguments are checked before saveDiagnostics runs, so a malformed call opens no
            // dialog.
            auto generatedAt = args.get<std::string>("generatedAt");
            if (!generatedAt) return generatedAt.error();
            auto defaultFileName = args.get<std::string>("defaultFileName");
            if (!defaultFileName) return defaultFileName.error();
            auto saved = saveDiagnostics(sources, *generatedAt, *defaultFileName);
            if (!saved) return saved.error();
            // Cancelled: the answer carries no path, and the report saved before, if there is one,
            // stays the one to show.
            if (!saved->has_value()) return json::Ordered();
            lastSaved->set(**saved);
            return json::Ordered(pathText(**saved));
        });
}

}  // namespace kc::diagnostics
