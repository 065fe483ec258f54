// The file calls of the core that the standard library lacks, on Windows.
// Files under the user's profile are private through the profile's access
// list, so there is no owner or mode to check here as there is on Linux.
#include <windows.h>
// after windows.h
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <system_error>
#include <utility>

#include "common/files.h"
#include "platform/windows/files/system_text.h"

namespace kc {

namespace {

// std::system_category() holds Win32 error codes on Windows; the text is Windows' own.
Error lastError() {
    const DWORD code = GetLastError();
    return Error{win32ErrorText(code), std::error_code(static_cast<int>(code), std::system_category())};
}

struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) (void)CloseHandle(value);  // read-only use, or handed on
    }
    HANDLE release() { return std::exchange(value, INVALID_HANDLE_VALUE); }
};

bool isLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

}  // namespace

Result<std::FILE*> openRegularFile(const std::filesystem::path& path, FileUse use) {
    bool append = use == FileUse::AppendOwnPrivate;
    DWORD access = append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_READ;
    // A folder opens too, so it is refused as what it is rather than as "access denied".
    DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;
    // Opens the link itself rather than what it names, so it can be refused.
    if (use != FileUse::ReadFollowingLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    Handle file{CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            append ? OPEN_ALWAYS : OPEN_EXISTING, flags, nullptr)};
    if (file.value == INVALID_HANDLE_VALUE) return lastError();
    // What was opened is what counts: the name may have changed since anyone looked.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.value) != FILE_TYPE_DISK) return Error{std::string(kNotARegularFile)};
    if (!GetFileInformationByHandle(file.value, &info)) return lastError();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (use != FileUse::ReadFollowingLinks && isLink(info.dwFileAttributes)))
        return Error{std::string(kNotARegularFile)};
    int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(file.value), append ? _O_APPEND | _O_BINARY : _O_RDONLY | _O_BINARY);
    if (fd < 0) return Error{"can't open the file"};
    file.release();
    std::FILE* stream = _fdopen(fd, append ? "ab" : "rb");
    if (!stream) {
        (void)_close(fd);  // nothing was written
        return Error{"can't open the file"};
    }
    return stream;
}

Status checkOwnEntry(const std::filesystem::path&) { return success(); }

bool stillNamedBy(std::FILE* file, const std::filesystem::path& path) {
    auto opened = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    FILE_STANDARD_INFO standard{};
    BY_HANDLE_FILE_INFORMATION open{};
    if (opened == INVALID_HANDLE_VALUE ||
        !GetFileInformationByHandleEx(opened, FileStandardInfo, &standard, sizeof standard) || standard.DeletePending ||
        !GetFileInformationByHandle(opened, &open))
        return false;
    Handle named{CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    BY_HANDLE_FILE_INFORMATION other{};
    if (named.value == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(named.value, &other)) return false;
    return open.dwVolumeSerialNumber == other.dwVolumeSerialNumber && open.nFileIndexHigh == other.nFileIndexHigh &&
           open.nFileIndexLow == other.nFileIndexLow;
}

Status makeOwnFolderPrivate(const std::filesystem::path& folder) {
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || isLink(attributes)) return Error{"not a folder"};
    return success();
}

Status flushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) return Error{"can't write the file"};
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle)) return lastError();
    return success();
}

// NTFS journals a folder's entries itself; a folder can't be opened for flushing.
Status flushFolderToDisk(const std::filesystem::path&) { return success(); }

}  // namespace kc
