#pragma once
#include <optional>
#include <string>

#include "ports/file_dialogs.h"
#include "ports/task_runner.h"

namespace kc::platform::linux_desktop {

// A glob that matches the extension in any case: "bin" gives "*.[bB][iI][nN]".
std::string extensionPattern(const std::string& extension);

// GtkFileChooserNative, shown on the main thread while the calling worker
// waits. For automated runs an answer can be given up front: a path, or
// "cancel".
class GtkFileDialogs final : public ports::FileDialogs {
public:
    GtkFileDialogs(ports::TaskRunner& runner, std::optional<std::string> presetAnswer)
        : runner_(runner), preset_(std::move(presetAnswer)) {}

    ports::DialogAnswer chooseFileToOpen(const ports::OpenFileRequest& request) override;
    ports::DialogAnswer chooseFileToSave(const ports::SaveFileRequest& request) override;

private:
    struct Request {
        bool save;
        std::string title;
        std::string defaultName;
        std::vector<ports::FileFilter> filters;
        std::optional<std::filesystem::path> folder;
    };
    ports::DialogAnswer ask(Request request);

    ports::TaskRunner& runner_;
    std::optional<std::string> preset_;
};

}  // namespace kc::platform::linux_desktop
