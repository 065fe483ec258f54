// Failed Win32 calls and HRESULTs keep their code beside the text, which
// stays as the app has always worded it; a refusal of the app's own has no
// code to keep.
#include "platform/windows/error_codes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "common/files.h"
#include "platform/windows/files/system_text.h"
#include "platform/windows/shell/run_key_autostart.h"
#include "platform/windows/shell/single_instance.h"
#include "platform/windows/webview/webview2_loader.h"
#include "platform/windows/wide_text.h"
#include "support/temp_dir.h"

namespace kc::platform::windows_desktop {
namespace {

// Drops the value, so that results of different types fit the one Status column of the case table
// below. An error passes through whole, with its code and its message.
template <class T>
Status statusOf(const Result<T>& result) {
    if (!result) return result.error();
    return success();
}

// The file is closed again at once, so a case that opens against expectation leaves no handle
// behind and reaches the table as a success, which the loop there rejects.
Status opened(const std::filesystem::path& path) {
    Result<std::FILE*> file = openRegularFile(path, FileUse::Read);
    if (!file) return file.error();
    (void)std::fclose(*file);  // only read
    return success();
}

// A loader whose runtime query answers `answer` and no version.
template <HRESULT answer>
HRESULT STDAPICALLTYPE answering(PCWSTR, LPWSTR* version) {
    *version = nullptr;
    return answer;
}
// The answer is a template argument because the loader holds a plain function pointer, which can't
// carry a captured value: each HRESULT gets a function of its own. The cast hides a mismatch from
// the compiler, so answering must keep the signature and calling convention the query is called
// with.
template <HRESULT answer>
Status runtimeAnswering() {
    WebView2Loader loader{nullptr, nullptr, reinterpret_cast<LoaderFunction>(&answering<answer>)};
    return statusOf(runtimeVersion(loader));
}

// Facility 7 marks an HRESULT that wraps a Win32 code, here 2 in the low 16 bits, so the table
// expects plain ERROR_FILE_NOT_FOUND as its code.
constexpr auto kWrappedFileNotFound = static_cast<HRESULT>(0x80070002);
// Facility 4 wraps no Win32 code, so the whole HRESULT is expected as the code, in the HRESULT
// category.
constexpr auto kClassNotRegistered = static_cast<HRESULT>(0x80040154);

class SystemFailures : public ::testing::Test {
protected:
    void SetUp() override {
        HKEY made = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr),
            ERROR_SUCCESS);
        RegCloseKey(made);
        // Lasting keys can't be made under it.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\Volatile").c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &made, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(made);
    }
    // Takes the volatile subkey along with the key. It also runs when an assertion in SetUp
    // failed, so a half-made key goes too.
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }

    // The process id keeps test processes that run at the same time out of each other's keys.
    const std::wstring key = L"Software\\KestrovCompanionTests\\" + std::to_wstring(GetCurrentProcessId());
    testing::TempDir dir;
};

TEST_F(SystemFailures, KeepTheirCodeAndTheirText) {
    const std::filesystem::path exe = L"C:\\Kestrov\\kestrov-companion.exe";
    const std::string loaderFile = utf8Text((dir.path() / kWebView2LoaderFile).wstring());
    struct Case {
        const char* name = "";
        Status outcome = success();
        std::error_code code;
        std::string message;
    };
    // Each outcome is produced while the table is built. The Run key would be a lasting key under
    // a volatile one, which Windows refuses. The 20,000-character value name is over the
    // registry's limit of 16,383, while its key exists, so only writing the value fails. An empty
    // code stands where no system call failed: for NUL, which opens but is no regular file, and
    // for S_OK without a version, whose text still shows the zero.
    const Case cases[] = {
        {"file that isn't there", opened(dir.path() / "missing"), win32Code(ERROR_FILE_NOT_FOUND),
         win32ErrorText(ERROR_FILE_NOT_FOUND)},
        {"file in a folder that isn't there", opened(dir.path() / "none" / "file"), win32Code(ERROR_PATH_NOT_FOUND),
         win32ErrorText(ERROR_PATH_NOT_FOUND)},
        {"device, not a file", opened(L"NUL"), {}, std::string(kNotARegularFile)},
        {"registry key refused", RunKeyAutostart("com.kestrov.Companion", exe, key + L"\\Volatile\\Run").enable(),
         win32Code(ERROR_CHILD_MUST_BE_VOLATILE), systemErrorText(ERROR_CHILD_MUST_BE_VOLATILE)},
        {"registry value refused", RunKeyAutostart(std::string(20000, 'v'), exe, key).enable(),
         win32Code(ERROR_INVALID_PARAMETER), systemErrorText(ERROR_INVALID_PARAMETER)},
        {"window class refused", statusOf(SingleInstance::claim(std::string(250, 'k'), [](const HandOver&) {})),
         win32Code(ERROR_INVALID_PARAMETER),
         "can't wait for later copies: " + systemErrorText(ERROR_INVALID_PARAMETER)},
        {"loader that isn't there", statusOf(loadWebView2Loader(dir.path())), win32Code(ERROR_MOD_NOT_FOUND),
         loaderFile + " can't be loaded: " + systemErrorText(ERROR_MOD_NOT_FOUND)},
        {"loader's Win32 error", runtimeAnswering<kWrappedFileNotFound>(), win32Code(ERROR_FILE_NOT_FOUND),
         "no WebView2 Runtime was found: " + windowsMessage(0x80070002) + " (0x80070002)"},
        {"loader's COM error", runtimeAnswering<kClassNotRegistered>(),
         std::error_code(static_cast<int>(kClassNotRegistered), hresultCategory()),
         "no WebView2 Runtime was found: " + windowsMessage(0x80040154) + " (0x80040154)"},
        {"loader's success without a version",
         runtimeAnswering<S_OK>(),
         {},
         "no WebView2 Runtime was found: " + windowsMessage(0) + " (0x00000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A success must end the test here, because the next lines read the error.
        ASSERT_FALSE(c.outcome);
        // Equality covers the category as well as the number, so a 2 from another category would
        // fail.
        EXPECT_EQ(c.outcome.error().code, c.code) << c.outcome.error().code.message();
        EXPECT_EQ(c.outcome.error().message, c.message);
    }
}

// One form for every system error text: Windows' message as it gives it, on
// one line and with its full stop, a space and the code in parentheses.
TEST(SystemText, IsTheSystemsMessageAndItsCode) {
    // Asked of Windows at run time because the wording depends on the system's language; the lines
    // below check only how texts are built around it.
    const std::string denied = windowsMessage(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(denied.empty());
    EXPECT_EQ(denied.back(), '.') << denied;
    EXPECT_EQ(denied.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(win32ErrorText(ERROR_ACCESS_DENIED), denied + " (5)");
    EXPECT_EQ(systemErrorText(ERROR_ACCESS_DENIED), denied + " (5)");
    // E_ACCESSDENIED is Win32 code 5 wrapped as 0x80070005, so the message is the same and only
    // the code's form differs: decimal for Win32, eight hex digits for an HRESULT.
    EXPECT_EQ(hresultErrorText(E_ACCESSDENIED), denied + " (0x80070005)");
    EXPECT_EQ(hresultText(E_ACCESSDENIED), denied + " (0x80070005)");
    EXPECT_EQ(win32Error(ERROR_ACCESS_DENIED, "can't do it").message, "can't do it: " + denied + " (5)");
    // A number without a message still gets words and its code: 0x2FFFFFFF is 805306367 in
    // decimal.
    EXPECT_EQ(win32ErrorText(0x2FFFFFFF), "Unknown error. (805306367)");
}

TEST(HresultCode, WordsItsFailureAsTheAppDoes) {
    const std::error_code code = hresultCode(kClassNotRegistered);
    EXPECT_STREQ(code.category().name(), "HRESULT");
    EXPECT_EQ(code.message(), hresultText(kClassNotRegistered));
    // S_FALSE is 1, so an error_code that simply took over the number would count as a failure.
    EXPECT_FALSE(hresultCode(S_FALSE)) << "a success has no code";
}

}  // namespace
}  // namespace kc::platform::windows_desktop
