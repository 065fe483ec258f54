#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "diagnostics/diagnostics_command.h"
#include "support/temp_dir.h"

namespace kc::diagnostics::testing {

class ScriptedDialogs final : public ports::FileDialogs {
public:
    ports::DialogAnswer answer = std::optional<std::filesystem::path>();
    ports::SaveFileRequest asked;
    ports::DialogAnswer chooseFileToOpen(const ports::OpenFileRequest&) override { return answer; }
    ports::DialogAnswer chooseFileToSave(const ports::SaveFileRequest& request) override {
        asked = request;
        return answer;
    }
};

class SaveDiagnosticsTest : public ::testing::Test {
protected:
    kc::testing::TempDir dir;
    ScriptedDialogs dialogs;
    ports::InlineTaskRunner runner;
    commands::Dispatcher dispatcher{runner};
    std::filesystem::path report = dir.path() / kc::testing::kNonAsciiFolder / "report.txt";

    void SetUp() override {
        std::filesystem::create_directories(report.parent_path());
        std::filesystem::create_directories(dir / "logs");
        std::ofstream(dir / "logs" / "kestrov-companion.log", std::ios::binary) << "a line\n";
        auto gather = [](std::string at) {
            ReportFacts facts;
            facts.generatedAt = std::move(at);
            return facts;
        };
        addDiagnosticsCommand(dispatcher, {&dialogs, gather, dir / "logs"});
    }
    commands::CommandResult save() {
        return dispatcher.call("save_diagnostics",
                               R"({"generatedAt": "today", "defaultFileName": "kestrov-companion-diagnostics-x.txt"})");
    }
};

}  // namespace kc::diagnostics::testing
