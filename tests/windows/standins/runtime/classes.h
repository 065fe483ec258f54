#pragma once
// The activation factories of the classes the stand-in provides.
#include <winrt/Windows.Foundation.h>

namespace kc::standin {

winrt::Windows::Foundation::IActivationFactory radioStatics();
winrt::Windows::Foundation::IActivationFactory deviceInformationStatics();
winrt::Windows::Foundation::IActivationFactory leDeviceStatics();
winrt::Windows::Foundation::IActivationFactory gattSessionStatics();

}  // namespace kc::standin
