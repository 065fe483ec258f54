#include "platform/windows/shell/file_dialogs.h"

#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shobjidl.h>

#include "platform/windows/files/system_text.h"
#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

namespace {

// Owns one COM reference and releases it at the end of the scope, so early returns need no
// cleanup.
template <class T>
struct ComPointer {
    T* p = nullptr;
    ~ComPointer() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

struct Apartment {
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~Apartment() {
        // Each successful CoInitializeEx, S_FALSE included, needs one CoUninitialize; a failed one
        // must not be balanced.
        if (SUCCEEDED(result)) CoUninitialize();
    }
};

std::string hresultText(HRESULT result) { return hresultErrorText(result); }

ports::DialogAnswer show(IFileDialog* dialog, const std::string& title, const std::vector<ports::FileFilter>& filters) {
    // fileTypes holds bare pointers into these strings, so they must stay alive and unchanged
    // until SetFileTypes has run.
    auto owned = dialogFilters(filters);
    std::vector<COMDLG_FILTERSPEC> fileTypes;
    fileTypes.reserve(owned.size());
    for (const auto& [name, pattern] : owned) fileTypes.push_back({name.c_str(), pattern.c_str()});
    dialog->SetTitle(wideText(title).c_str());
    if (!fileTypes.empty()) dialog->SetFileTypes(static_cast<UINT>(fileTypes.size()), fileTypes.data());
    FILEOPENDIALOGOPTIONS options = 0;
    // Read first so that the new flag adds to the dialog's defaults, such as the overwrite prompt
    // when saving, instead of replacing them.
    dialog->GetOptions(&options);
    // Only files on a disk: a path the app can open with the file calls.
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM);
    HRESULT shown = dialog->Show(nullptr);
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::filesystem::path>();
    if (FAILED(shown)) return std::string(hresultText(shown));
    ComPointer<IShellItem> item;
    if (FAILED(dialog->GetResult(&item.p))) return std::string("the dialog gave no file");
    PWSTR path = nullptr;
    HRESULT named = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
    if (FAILED(named)) return std::string("The chosen file isn't on this computer.");
    std::filesystem::path chosen(path);
    CoTaskMemFree(path);
    return std::optional(chosen);
}

}  // namespace

// Extensions come without a dot: "bin" and "hex" give "*.bin;*.hex". A filter without extensions
// is left out, and if none remain the list stays empty, without "All files".
std::vector<std::pair<std::wstring, std::wstring>> dialogFilters(const std::vector<ports::FileFilter>& filters) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    for (const ports::FileFilter& filter : filters) {
        std::wstring pattern;
        for (const std::string& extension : filter.extensions)
            pattern += (pattern.empty() ? L"*." : L";*.") + wideText(extension);
        if (!pattern.empty()) out.emplace_back(wideText(filter.name), pattern);
    }
    if (!out.empty()) out.emplace_back(L"All files", L"*.*");
    return out;
}

ports::DialogAnswer CommonFileDialogs::chooseFileToOpen(const ports::OpenFileRequest& request) {
    // Declared before the dialog so that it is destroyed after it: the dialog must be released
    // while COM is still initialised.
    Apartment apartment;
    ComPointer<IFileOpenDialog> dialog;
    HRESULT made = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p));
    if (FAILED(made)) return std::string(hresultText(made));
    return show(dialog.p, request.title, request.filters);
}

ports::DialogAnswer CommonFileDialogs::chooseFileToSave(const ports::SaveFileRequest& request) {
    Apartment apartment;
    ComPointer<IFileSaveDialog> dialog;
    HRESULT made = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p));
    if (FAILED(made)) return std::string(hresultText(made));
    dialog->SetFileName(wideText(request.defaultName).c_str());
    // The first extension of the first filter is the starting default for a name typed without
    // one.
    if (!request.filters.empty() && !request.filters[0].extensions.empty())
        dialog->SetDefaultExtension(wideText(request.filters[0].extensions[0]).c_str());
    return show(dialog.p, request.title, request.filters);
}

}  // namespace kc::platform::windows_desktop
