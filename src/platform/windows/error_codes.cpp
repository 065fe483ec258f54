#include "platform/windows/error_codes.h"

#include "platform/windows/files/system_text.h"
#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

namespace {

class HresultCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "HRESULT"; }
    std::string message(int value) const override { return hresultText(static_cast<HRESULT>(value)); }
};

Error withDoing(std::string_view doing, std::string text, std::error_code code) {
    return Error{doing.empty() ? std::move(text) : std::string(doing) + ": " + text, code};
}

}  // namespace

const std::error_category& hresultCategory() {
    // Categories are told apart by address, so there is one, and it holds nothing.
    static const HresultCategory category;
    return category;
}

std::error_code hresultCode(HRESULT result) {
    if (SUCCEEDED(result)) return {};
    if (HRESULT_FACILITY(result) == FACILITY_WIN32) return win32Code(static_cast<DWORD>(HRESULT_CODE(result)));
    return {static_cast<int>(result), hresultCategory()};
}

std::string hresultText(HRESULT result) { return hresultErrorText(result); }

Error win32Error(DWORD code, std::string_view doing) {
    return withDoing(doing, systemErrorText(code), win32Code(code));
}

Error hresultError(HRESULT result, std::string_view doing) {
    return withDoing(doing, hresultText(result), hresultCode(result));
}

}  // namespace kc::platform::windows_desktop
