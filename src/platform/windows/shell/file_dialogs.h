#pragma once
#include <string>
#include <utility>
#include <vector>

#include "ports/file_dialogs.h"

namespace kc::platform::windows_desktop {

// The filter list as the common item dialogs take it: "Kestrov firmware"
// with "*.bin", and every file last.
std::vector<std::pair<std::wstring, std::wstring>> dialogFilters(const std::vector<ports::FileFilter>& filters);

// IFileOpenDialog and IFileSaveDialog, each on the calling worker thread in
// its own COM apartment, so a dialog never blocks the main thread.
class CommonFileDialogs final : public ports::FileDialogs {
public:
    ports::DialogAnswer chooseFileToOpen(const ports::OpenFileRequest& request) override;
    ports::DialogAnswer chooseFileToSave(const ports::SaveFileRequest& request) override;
};

}  // namespace kc::platform::windows_desktop
