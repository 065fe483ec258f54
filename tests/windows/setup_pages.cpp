// Walks an installer's pages as a user does, for scripts/test-windows.sh:
// waits for the top-level window titled TITLE, then prints each page's texts
// (the window's title first, then every visible control's) and presses its
// default button (Next, I Agree) to reach the next page, PRESSES times.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring textOf(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::vector<std::wstring> pageTexts(HWND window) {
    std::vector<std::wstring> texts{textOf(window)};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM list) {
            if (IsWindowVisible(child)) {
                std::wstring text = textOf(child);
                // NOLINTNEXTLINE(performance-no-int-to-ptr): EnumChildWindows hands the list back as an LPARAM
                if (!text.empty()) reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(text);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// A page has come when its texts stay the same for a moment and differ from the last page's.
std::vector<std::wstring> nextPage(HWND window, const std::vector<std::wstring>& last) {
    std::vector<std::wstring> seen;
    int steady = 0;
    for (int i = 0; i < 1200 && IsWindow(window); ++i) {
        std::vector<std::wstring> now = pageTexts(window);
        steady = now == seen ? steady + 1 : 0;
        seen = now;
        if (steady >= 5 && now != last) break;
        Sleep(50);
    }
    return seen;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        (void)std::fputs("usage: setup_pages TITLE PRESSES\n", stderr);
        return 2;
    }
    HWND window = nullptr;
    for (int i = 0; i < 1200 && !window; ++i) {
        window = FindWindowW(nullptr, argv[1]);
        if (!window) Sleep(100);
    }
    if (!window) {
        (void)std::fputs("no window with that title\n", stderr);
        return 1;
    }
    const int presses = std::wcstol(argv[2], nullptr, 10);
    std::vector<std::wstring> page;
    for (int n = 0; n <= presses; ++n) {
        page = nextPage(window, page);
        std::printf("page %d\n", n);
        for (const std::wstring& text : page) std::printf("%s\n", utf8(text).c_str());
        (void)std::fflush(stdout);
        if (n < presses) PostMessageW(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
    }
    return 0;
}
