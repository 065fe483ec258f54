// The stand-in's entry: combase asks it for the factory of each class the
// prefix's registry sends here (scripts/windows-standins.sh registers them).
#include <windows.h>

#include <winrt/Windows.Foundation.h>

#include <functional>
#include <map>
#include <string_view>

#include "buffer.h"
#include "classes.h"

namespace {

using Factory = winrt::Windows::Foundation::IActivationFactory (*)();

const std::map<std::wstring_view, Factory>& factories() {
    static const std::map<std::wstring_view, Factory> known{
        {L"Windows.Devices.Radios.Radio", &kc::standin::radioStatics},
        {L"Windows.Devices.Enumeration.DeviceInformation", &kc::standin::deviceInformationStatics},
        {L"Windows.Devices.Bluetooth.BluetoothLEDevice", &kc::standin::leDeviceStatics},
        {L"Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession", &kc::standin::gattSessionStatics},
        {L"Windows.Storage.Streams.Buffer", &kc::standin::bufferFactory},
    };
    return known;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall DllGetActivationFactory(void* classId, void** factory) noexcept {
    if (!factory) return E_POINTER;
    *factory = nullptr;
    const auto& name = *reinterpret_cast<const winrt::hstring*>(&classId);
    auto found = factories().find(std::wstring_view(name));
    if (found == factories().end()) return CLASS_E_CLASSNOTAVAILABLE;
    try {
        *factory = winrt::detach_abi(found->second());
        return S_OK;
    } catch (...) {
        return winrt::to_hresult();
    }
}

// The simulated device runs on threads of its own: never unloaded.
extern "C" __declspec(dllexport) HRESULT __stdcall DllCanUnloadNow() noexcept { return S_FALSE; }
