/*
 * Loads the WebView2 loader from a given folder, finds its two functions by name and asks one of
 * them which runtime is installed. The function pointers work only while the module stays loaded,
 * so a caller of loadWebView2Loader owns the module and must keep it as long as it uses them.
 */
#include "platform/windows/webview/webview2_loader.h"

#include <objbase.h>

#include "platform/windows/error_codes.h"
#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

namespace {

using BrowserVersionQuery = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, LPWSTR* version);

}  // namespace

Result<WebView2Loader> loadWebView2Loader(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / kWebView2LoaderFile;
    // Only this file: never a loader that happens to lie on the search path.
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        // Read before the message is built, since other calls could overwrite the thread's last
        // error.
        const DWORD error = GetLastError();
        return win32Error(error, utf8Text(file.wstring()) + " can't be loaded");
    }
    WebView2Loader loader{
        module, reinterpret_cast<LoaderFunction>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")),
        reinterpret_cast<LoaderFunction>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString"))};
    // A DLL lacking either function is unloaded again, so a loader that is returned has both
    // pointers set.
    if (!loader.createEnvironment || !loader.browserVersion) {
        FreeLibrary(module);
        return failure(utf8Text(file.wstring()) + " isn't the WebView2 loader");
    }
    return loader;
}

Result<std::string> runtimeVersion(const WebView2Loader& loader) {
    LPWSTR version = nullptr;
    // The null folder asks for the installed runtime.
    HRESULT result = reinterpret_cast<BrowserVersionQuery>(loader.browserVersion)(nullptr, &version);
    if (FAILED(result) || !version) {
        if (version) CoTaskMemFree(version);
        return hresultError(result, "no WebView2 Runtime was found");
    }
    std::string text = utf8Text(version);
    CoTaskMemFree(version);
    return text;
}

std::string runtimeVersionOrUnknown(const std::filesystem::path& loaderFolder) {
    Result<WebView2Loader> loader = loadWebView2Loader(loaderFolder);
    if (!loader) return "unknown";
    Result<std::string> version = runtimeVersion(*loader);
    // The version is a string of its own by now, so the module can go first.
    FreeLibrary(loader->module);
    return version ? *version : "unknown";
}

}  // namespace kc::platform::windows_desktop
