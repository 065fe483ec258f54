// The loader's two entry points, as the program finds them by name (exports.def).
#include "record.h"
#include "web_view.h"

using standin::record;

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    return standin::handOut(standin::kStandInVersion, version);
}

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    standin::setUiThread();
    if (!handler) return E_POINTER;
    const DWORD apartment = [] {
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) ? static_cast<DWORD>(type) : 0xffffffffu;
    }();
    record({{"environment", true},
            {"browserFolder", browserFolder ? standin::utf8(browserFolder) : ""},
            {"userDataFolder", userDataFolder ? standin::utf8(userDataFolder) : ""},
            {"options", options != nullptr},
            {"singleThreadedApartment", apartment == APTTYPE_STA || apartment == APTTYPE_MAINSTA}});
    handler->AddRef();
    standin::post([handler] {
        // A browser that ended is let go of by every view before a new one starts.
        record({{"earlierEnvironments", standin::liveObjects().value("environment", 0)}});
        auto* environment = standin::make<standin::Environment>();
        (void)handler->Invoke(S_OK, environment);
        environment->Release();
        standin::letGo(handler, "environment completed handler", true);
    });
    return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // What was still alive when the program ended, for the record.
    if (reason == DLL_PROCESS_DETACH) record({{"unloaded", true}, {"live", standin::liveObjects()}});
    return TRUE;
}
