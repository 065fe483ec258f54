#pragma once
// WebView2Loader.dll, loaded at run time from the program's own folder: the
// loader's import library is built for another compiler, and without the DLL
// the rest of the app still runs.
#include <windows.h>

#include <filesystem>
#include <string>

#include "common/result.h"

namespace kc::platform::windows_desktop {

inline constexpr const wchar_t* kWebView2LoaderFile = L"WebView2Loader.dll";

// Any exported function, until cast by the caller that knows its type.
using LoaderFunction = void (*)();

struct WebView2Loader {
    HMODULE module = nullptr;
    LoaderFunction createEnvironment = nullptr;  // CreateCoreWebView2EnvironmentWithOptions
    LoaderFunction browserVersion = nullptr;     // GetAvailableCoreWebView2BrowserVersionString
};

// The loader in `folder`; its failure says which file and why.
Result<WebView2Loader> loadWebView2Loader(const std::filesystem::path& folder);

// The installed WebView2 Runtime's version; the error says it is missing.
Result<std::string> runtimeVersion(const WebView2Loader& loader);

// For the diagnostics report: the version, or "unknown".
std::string runtimeVersionOrUnknown(const std::filesystem::path& loaderFolder);

}  // namespace kc::platform::windows_desktop
