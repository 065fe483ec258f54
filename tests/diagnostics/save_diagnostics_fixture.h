/*
 * Wires the diagnostics commands to a temporary folder, a scripted file dialog and an opener that
 * records its calls. A test sets dialogs.answer, calls save, then inspects the report and what was
 * recorded. The commands get the dialog and the opener by address, so an answer changed after
 * SetUp still takes effect.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/diagnostics_command.h"
#include "support/temp_dir.h"

namespace kc::diagnostics::testing {

class ScriptedDialogs final : public ports::FileDialogs {
public:
    // An empty optional is a cancelled dialog, a path is the user's choice, and a string is an
    // error.
    ports::DialogAnswer answer = std::optional<std::filesystem::path>();
    ports::SaveFileRequest asked;
    ports::DialogAnswer chooseFileToOpen(const ports::OpenFileRequest&) override { return answer; }
    ports::DialogAnswer chooseFileToSave(const ports::SaveFileRequest& request) override {
        asked = request;
        return answer;
    }
};

class RecordingOpener final : public ports::Opener {
public:
    std::vector<std::filesystem::path> shown;
    Status answer = success();
    Status openUri(const std::string&) override { return success(); }
    Status openFolder(const std::filesystem::path&) override { return success(); }
    Status showFile(const std::filesystem::path& file) override {
        // Recorded before answering, so a call that fails is in the list too.
        shown.push_back(file);
        return answer;
    }
};

class SaveDiagnosticsTest : public ::testing::Test {
protected:
    kc::testing::TempDir dir;
    ScriptedDialogs dialogs;
    RecordingOpener opener;
    // Must stay above the dispatcher, which takes it on construction: members are built in this
    // order and destroyed in reverse.
    ports::InlineTaskRunner runner;
    commands::Dispatcher dispatcher{runner};
    std::filesystem::path report = dir.path() / kc::testing::kNonAsciiFolder / "report.txt";

    void SetUp() override {
        std::filesystem::create_directories(report.parent_path());
        std::filesystem::create_directories(dir / "logs");
        std::ofstream(dir / "logs" / "kestrov-companion.log", std::ios::binary) << "a line\n";
        auto gather = [](std::string at) {
            ReportFacts facts;
            // The other facts keep their defaults, so the head reads as if no device was ever
            // found.
            facts.generatedAt = std::move(at);
            return facts;
        };
        addDiagnosticsCommand(dispatcher, {&dialogs, gather, dir / "logs", dir / "Documents", &opener});
    }
    commands::CommandResult save() {
        return dispatcher.call("save_diagnostics",
                               R"({"generatedAt": "today", "defaultFileName": "kestrov-companion-diagnostics-x.txt"})");
    }
};

}  // namespace kc::diagnostics::testing
