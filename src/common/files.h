#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kc {

Result<std::string> readWholeFile(const std::filesystem::path& path);

// A small file of the app's own, such as its settings.
struct SmallFileRead {
    enum class Outcome {
        Read,        // content holds the bytes
        Missing,     // nothing under the name
        Unreadable,  // no access, or a failed read; content says why
        Unsuitable,  // not a regular file, or larger than the limit; content says which
    };
    Outcome outcome;
    std::string content;
};
// A FIFO or a device under the name never blocks the caller; reads at most
// `limit` bytes.
SmallFileRead readSmallRegularFile(const std::filesystem::path& path, std::uintmax_t limit);

struct ReplaceRules {
    bool ownerOnly = false;   // readable by its owner only, whatever the old file's mode
    bool makeFolders = true;  // create the missing folders, private
};
// Replaces the content of `path`, or of the file it links to, through a
// temporary file beside it, so a failure part-way leaves the old content
// whole; the content and the rename are on the disk before it returns. The
// file keeps its permissions; a new one is readable by its owner only, and so
// are the folders made for it. A file without write permission is left alone.
// Only the user's own links are followed, and only a regular file of the
// user's is replaced: anything else under the name is refused.
Status replaceFileContent(const std::filesystem::path& path, std::string_view content, ReplaceRules rules = {});

// Why replaceFileContent would refuse `path`; success when it would replace
// it, or create it.
Status replaceable(const std::filesystem::path& path);

// Renames whatever is under `from` (a link itself, not what it names) to
// `to`, which must be missing or a regular file of the user's. Nothing under
// `from` is no failure.
Status moveAside(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes what a save killed part-way left of `file`: its temporary files
// beside it, if they are the user's regular files.
void removeLeftoverTemporaries(const std::filesystem::path& file);

inline constexpr std::string_view kNotARegularFile = "not a regular file";
inline constexpr std::string_view kOwnedByAnotherUser = "owned by another user";

// Whether the entry under `path` itself (not what a link names) is the
// user's: an error, kOwnedByAnotherUser among them, when not. Windows keeps
// no such owner in the user's profile: always.
Status checkOwnEntry(const std::filesystem::path& path);

enum class FileUse {
    ReadFollowingLinks,  // a file the user chose or linked there
    Read,                // a file of the app's own: a link in its place is refused
    AppendOwnPrivate,    // created when missing; must be the user's, and is made private
};
// Opens without blocking, so a FIFO or a device under the name can't stall
// the caller, and gives only a regular file, checked after opening, so the
// name changing in between can't slip anything else through.
Result<std::FILE*> openRegularFile(const std::filesystem::path& path, FileUse use);

// Whether `path` still names the open `file`: not once the file was deleted,
// or moved away with nothing or something else under its name since.
bool stillNamedBy(std::FILE* file, const std::filesystem::path& path);

// An existing folder of the app's own: it must be a folder and the user's; it
// is made private (owner only). On Linux a link the user made may stand in
// for it when it leads to a folder of the user's that is already private.
Status makeOwnFolderPrivate(const std::filesystem::path& folder);

// Wait until a file's content, or a folder's entries, are on the disk, so
// that a power cut can't bring back an empty file.
Status flushToDisk(std::FILE* file);
Status flushFolderToDisk(const std::filesystem::path& folder);

// Creates `folder` and its missing parents, each open to its owner only.
Status createPrivateFolders(const std::filesystem::path& folder);

// std::fopen for a path of either platform's kind (wide on Windows).
std::FILE* openFile(const std::filesystem::path& path, const char* mode);

// A path as UTF-8 text, for messages and the pages.
std::string pathText(const std::filesystem::path& path);
// And back: a narrow string would be read in the Windows code page.
std::filesystem::path pathFromText(std::string_view utf8);

}  // namespace kc
