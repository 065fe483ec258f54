#pragma once
#include <optional>
#include <string>

#include "platform/file_dialogs.h"
#include "platform/task_runner.h"

namespace kc::platform::linux_desktop {

// A glob that matches the extension in any case: "bin" gives "*.[bB][iI][nN]".
std::string extensionPattern(const std::string& extension);

// GtkFileChooserNative, shown on the main thread while the calling worker
// waits. For automated runs an answer can be given up front: a path, or
// "cancel".
class GtkFileDialogs final : public FileDialogs {
public:
    GtkFileDialogs(TaskRunner& runner, std::optional<std::string> presetAnswer)
        : runner_(runner), preset_(std::move(presetAnswer)) {}

    DialogAnswer chooseFileToOpen(const OpenFileRequest& request) override;
    DialogAnswer chooseFileToSave(const SaveFileRequest& request) override;

private:
    struct Request {
        bool save;
        std::string title;
        std::string defaultName;
        std::vector<FileFilter> filters;
    };
    DialogAnswer ask(Request request);

    TaskRunner& runner_;
    std::optional<std::string> preset_;
};

}  // namespace kc::platform::linux_desktop
