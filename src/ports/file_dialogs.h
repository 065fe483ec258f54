#pragma once
// The desktop's file dialogs. Called from worker threads; each call blocks
// until the user answers.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace kc::ports {

struct FileFilter {
    std::string name;                     // "Kestrov firmware"
    std::vector<std::string> extensions;  // without the dot: "bin"
};

struct OpenFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
};

struct SaveFileRequest {
    std::string title;
    std::string defaultName;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> folder;  // where the dialog starts; else the desktop's choice
};

// No path: the user cancelled. An error: the answer is not a local path.
using DialogAnswer = Result<std::optional<std::filesystem::path>, std::string>;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual DialogAnswer chooseFileToOpen(const OpenFileRequest& request) = 0;
    virtual DialogAnswer chooseFileToSave(const SaveFileRequest& request) = 0;
};

}  // namespace kc::ports
