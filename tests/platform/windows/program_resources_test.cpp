// The resources the program file carries, read the way Windows reads them:
// its icon, its version and its manifest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/product.h"
#include "common/version.h"
#include "platform/windows/shell/product_icon.h"
#include "platform/windows/wide_text.h"

// after windows.h
#include <winver.h>

namespace kc::platform::windows_desktop {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Windows 10 and 11.
constexpr GUID kWindows10{0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};

class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        program =
            LoadLibraryExW(programFile.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(program, nullptr) << "can't open " << KESTROV_PROGRAM_FILE;
    }
    void TearDown() override {
        if (program) FreeLibrary(program);
    }

    std::string resource(LPCWSTR type, WORD id) const {
        HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(id), type);
        if (!found) return {};
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(program, found)));
        return std::string(bytes, SizeofResource(program, found));
    }

    std::wstring programFile = wideText(KESTROV_PROGRAM_FILE);
    HMODULE program = nullptr;
};

#pragma pack(push, 2)
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colors;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST_F(ProgramResources, IconHoldsEverySizeWindowsAsksFor) {
    std::string group = resource(RT_GROUP_ICON, kProductIconId);
    ASSERT_GE(group.size(), 6u);
    std::uint16_t count = 0;
    std::memcpy(&count, group.data() + 4, sizeof count);
    ASSERT_EQ(group.size(), 6 + count * sizeof(IconGroupEntry));
    std::vector<int> sizes;
    for (std::uint16_t i = 0; i < count; ++i) {
        IconGroupEntry entry{};
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        EXPECT_EQ(entry.width, entry.height);
        EXPECT_EQ(entry.bitCount, 32);
        sizes.push_back(entry.width == 0 ? 256 : entry.width);
    }
    EXPECT_THAT(sizes, UnorderedElementsAre(16, 20, 24, 32, 40, 48, 64, 256));
}

// The largest image, as the tray and the windows get it: the product's mark,
// a blue dot on a dark square with round corners.
TEST_F(ProgramResources, IconIsTheProductsMark) {
    HICON icon = loadProductIcon(program, 256);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = 256;
    format.bmiHeader.biHeight = -256;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(std::size_t{256} * 256);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDIBits(screen, info.hbmColor, 0, 256, pixels.data(), &format, DIB_RGB_COLORS), 256);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(pixels[128 * 256 + 128], 0xff20aaf3u);  // the centre dot
    EXPECT_EQ(pixels[4 * 256 + 128], 0xff0b0b0cu);    // the square
    EXPECT_EQ(pixels[0] >> 24, 0u);                   // outside a round corner
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

TEST_F(ProgramResources, IconLoadsAtTheSizeAsked) {
    for (int size : {16, 20, 24, 32, 40, 48, 64, 256}) {
        HICON icon = loadProductIcon(program, size);
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

// A module without the icon: the tray draws its own disc instead.
TEST(ProductIcon, NoneFromAModuleWithout) { EXPECT_EQ(loadProductIcon(GetModuleHandleW(nullptr), 16), nullptr); }

TEST_F(ProgramResources, VersionNamesTheProduct) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(programFile.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(programFile.c_str(), 0, size, data.data()));
    auto text = [&](const wchar_t* name) {
        std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        wchar_t* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
            return std::string("(none)");
        return utf8Text(value);
    };
    const std::string product(kProductName);
    const std::string version(kVersion);
    EXPECT_EQ(text(L"CompanyName"), "Kestrov");
    EXPECT_EQ(text(L"FileDescription"), product);
    EXPECT_EQ(text(L"ProductName"), product);
    EXPECT_EQ(text(L"FileVersion"), version);
    EXPECT_EQ(text(L"ProductVersion"), version);
    EXPECT_EQ(text(L"OriginalFilename"), "kestrov-companion.exe");
    EXPECT_THAT(text(L"LegalCopyright"), ::testing::MatchesRegex("Copyright \\d+ Kestrov"));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, version);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

// The manifest as Windows reads it into the program's activation context.
class ProgramManifest : public ProgramResources {
protected:
    void SetUp() override {
        ProgramResources::SetUp();
        ACTCTXW request{};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = programFile.c_str();
        request.lpResourceName = MAKEINTRESOURCEW(1);
        context = CreateActCtxW(&request);
        ASSERT_NE(context, INVALID_HANDLE_VALUE) << "the manifest doesn't load: error " << GetLastError();
    }
    void TearDown() override {
        if (context != INVALID_HANDLE_VALUE) ReleaseActCtx(context);
        ProgramResources::TearDown();
    }

    std::vector<BYTE> query(ULONG infoClass, DWORD index = 0) const {
        SIZE_T needed = 0;
        (void)QueryActCtxW(0, context, index ? &index : nullptr, infoClass, nullptr, 0, &needed);
        std::vector<BYTE> out(needed);
        if (!needed || !QueryActCtxW(0, context, index ? &index : nullptr, infoClass, out.data(), needed, &needed))
            out.clear();
        return out;
    }

    HANDLE context = INVALID_HANDLE_VALUE;
};

TEST_F(ProgramManifest, RunsAsTheUserWhoStartsIt) {
    std::vector<BYTE> data = query(RunlevelInformationInActivationContext);
    ASSERT_GE(data.size(), sizeof(ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION));
    const auto* level = reinterpret_cast<const ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION*>(data.data());
    EXPECT_EQ(level->RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(level->UiAccess, 0u);
}

TEST_F(ProgramManifest, SupportsWindows10And11) {
    std::vector<BYTE> data = query(CompatibilityInformationInActivationContext);
    ASSERT_GE(data.size(), sizeof(DWORD) + sizeof(GUID));
    DWORD count = 0;
    std::memcpy(&count, data.data(), sizeof count);
    EXPECT_EQ(count, 1u);
    // Newer systems give each element a further field: find the identifier wherever it sits.
    const auto* id = reinterpret_cast<const BYTE*>(&kWindows10);
    EXPECT_NE(std::search(data.begin(), data.end(), id, id + sizeof(GUID)), data.end());
}

TEST_F(ProgramManifest, AsksForCommonControls6) {
    std::vector<BYTE> details = query(ActivationContextDetailedInformation);
    ASSERT_GE(details.size(), sizeof(ACTIVATION_CONTEXT_DETAILED_INFORMATION));
    const auto* contextDetails = reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(details.data());
    std::vector<std::string> identities;
    for (DWORD i = 1; i <= contextDetails->ulAssemblyCount; ++i) {
        std::vector<BYTE> assembly = query(AssemblyDetailedInformationInActivationContext, i);
        if (assembly.empty()) continue;
        const auto* info = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(assembly.data());
        if (info->lpAssemblyEncodedAssemblyIdentity)
            identities.push_back(utf8Text(info->lpAssemblyEncodedAssemblyIdentity));
    }
    EXPECT_THAT(identities, ::testing::Contains(::testing::AllOf(HasSubstr("Microsoft.Windows.Common-Controls"),
                                                                 HasSubstr("version=\"6."))));
}

// Windows reads the DPI awareness from the manifest before the program runs,
// with no query to read it back: the text says it.
TEST_F(ProgramResources, ManifestAsksForPerMonitorV2) {
    std::string manifest = resource(RT_MANIFEST, 1);
    EXPECT_THAT(manifest, HasSubstr(">PerMonitorV2</dpiAwareness>"));
    EXPECT_THAT(manifest, HasSubstr(">true/pm</dpiAware>"));
}

}  // namespace
}  // namespace kc::platform::windows_desktop
