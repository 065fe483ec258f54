#include "common/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "common/errno_text.h"

namespace kc {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    // Writers close and check by hand; for a reader a failed close loses nothing.
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Windows refuses to replace a file while another rename is replacing it:
// the app's own writers take turns.
std::mutex replacing;

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

// The file that `path` names after following its links, so that replacing it
// keeps the link and updates what it points to. Another user's link is not
// the user's choice: it could name any file of theirs.
Result<fs::path> linkTarget(fs::path path) {
    std::error_code ec;
    for (int hops = 0; fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
        if (hops == 40) return systemError(std::make_error_code(std::errc::too_many_symbolic_link_levels));
        if (Status own = checkOwnEntry(path); !own) return own.error();
        fs::path next = fs::read_symlink(path, ec);
        if (ec) return systemError(ec);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

// What is under the name: nothing, or a regular file of the user's.
Result<std::optional<fs::perms>> replaceableEntry(const fs::path& path) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return std::optional<fs::perms>();
    if (ec) return systemError(ec);
    if (!fs::is_regular_file(status)) return Error{std::string(kNotARegularFile)};
    if (Status own = checkOwnEntry(path); !own) return own.error();
    return std::optional(status.permissions() & fs::perms::mask);
}

constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::size_t kTemporarySuffixDigits = 16;

fs::path temporaryBeside(const fs::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[kTemporarySuffixDigits + 1];
    (void)std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    fs::path name = ".";
    name += path.filename();
    name += std::string(".") + suffix + std::string(kTemporaryEnd);
    return path.parent_path() / name;
}

}  // namespace

Result<std::string> readWholeFile(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return errnoError(EISDIR);
    std::ifstream in(path, std::ios::binary);
    if (!in) return errnoError(errno);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Error{"read error"};
    return content;
}

SmallFileRead readSmallRegularFile(const fs::path& path, std::uintmax_t limit) {
    using Outcome = SmallFileRead::Outcome;
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return {Outcome::Missing, {}};
    if (ec) return {Outcome::Unreadable, systemError(ec).message};
    if (!fs::is_regular_file(status)) return {Outcome::Unsuitable, std::string(kNotARegularFile)};
    std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > limit) return {Outcome::Unsuitable, "larger than " + std::to_string(limit) + " bytes"};
    Result<std::FILE*> opened = openRegularFile(path, FileUse::ReadFollowingLinks);
    if (!opened) {
        if (opened.error().code == std::errc::no_such_file_or_directory) return {Outcome::Missing, {}};
        return {opened.error().message == kNotARegularFile ? Outcome::Unsuitable : Outcome::Unreadable,
                opened.error().message};
    }
    File file(*opened);
    // It may have grown since it was measured: read one byte past the limit to tell.
    std::string content(static_cast<std::size_t>(limit) + 1, '\0');
    std::size_t read = std::fread(content.data(), 1, content.size(), file.get());
    if (std::ferror(file.get())) return {Outcome::Unreadable, errnoError(errno ? errno : EIO).message};
    if (read > limit) return {Outcome::Unsuitable, "larger than " + std::to_string(limit) + " bytes"};
    content.resize(read);
    return {Outcome::Read, std::move(content)};
}

Status createPrivateFolders(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> missing;
    fs::path p = folder;
    for (; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    // Said alike on every system: Windows would name the missing folder instead.
    if (!missing.empty() && !p.empty() && fs::exists(p, ec) && !fs::is_directory(p, ec)) return errnoError(ENOTDIR);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        fs::create_directory(*it, ec);
        if (ec) return systemError(ec);
        fs::permissions(*it, fs::perms::owner_all, ec);
        if (ec) return systemError(ec);
    }
    return success();
}

Status replaceable(const fs::path& path) {
    Result<fs::path> target = linkTarget(path);
    if (!target) return target.error();
    Result<std::optional<fs::perms>> existing = replaceableEntry(*target);
    if (!existing) return existing.error();
    return success();
}

Status replaceFileContent(const fs::path& path, std::string_view content, ReplaceRules rules) {
    Result<fs::path> resolved = linkTarget(path);
    if (!resolved) return resolved.error();
    const fs::path& target = *resolved;
    std::error_code ec;
    if (rules.makeFolders && target.has_parent_path()) {
        if (Status made = createPrivateFolders(target.parent_path()); !made) return made;
    }

    // A FIFO, a device or a folder is refused by its name, never opened.
    Result<std::optional<fs::perms>> existing = replaceableEntry(target);
    if (!existing) return existing.error();
    fs::perms mode = kOwnerOnly;
    if (*existing) {
        // Renaming over it would succeed; the user's "read-only" must not be overruled.
        if ((**existing & fs::perms::owner_write) == fs::perms::none)
            return systemError(std::make_error_code(std::errc::permission_denied));
        if (!rules.ownerOnly) mode = **existing;
    }

    fs::path temporary;
    File out;
    for (int attempt = 0; attempt < 10 && !out; ++attempt) {
        temporary = temporaryBeside(target);
        // "x": a link or a FIFO under the temporary name is never opened.
        out.reset(openFile(temporary, "wbx"));
        if (!out && errno != EEXIST) return errnoError(errno);
    }
    if (!out) return errnoError(EEXIST);
    auto discard = [&](Error reason) -> Status {
        out.reset();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return reason;
    };
    fs::permissions(temporary, mode, ec);
    if (ec) return discard(systemError(ec));
    if (std::fwrite(content.data(), 1, content.size(), out.get()) != content.size()) return discard(errnoError(errno));
    if (Status flushed = flushToDisk(out.get()); !flushed) return discard(flushed.error());
    if (std::fclose(out.release()) != 0) return discard(errnoError(errno));
    {
        std::lock_guard turn(replacing);
        fs::rename(temporary, target, ec);
    }
    if (ec) return discard(systemError(ec));
    // The rename itself lives in the folder.
    return flushFolderToDisk(target.has_parent_path() ? target.parent_path() : fs::path("."));
}

Status moveAside(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::symlink_status(from, ec).type() == fs::file_type::not_found) return success();
    Result<std::optional<fs::perms>> existing = replaceableEntry(to);
    if (!existing) return existing.error();
    {
        std::lock_guard turn(replacing);
        fs::rename(from, to, ec);
    }
    if (ec == std::errc::no_such_file_or_directory) return success();
    if (ec) return systemError(ec);
    return flushFolderToDisk(to.has_parent_path() ? to.parent_path() : fs::path("."));
}

void removeLeftoverTemporaries(const fs::path& file) {
    const std::string start = "." + pathText(file.filename()) + ".";
    auto isOurs = [&](const std::string& name) {
        if (name.size() != start.size() + kTemporarySuffixDigits + kTemporaryEnd.size()) return false;
        if (!name.starts_with(start) || !name.ends_with(kTemporaryEnd)) return false;
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(start.size()),
                           name.end() - static_cast<std::ptrdiff_t>(kTemporaryEnd.size()),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    };
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        if (!isOurs(pathText(entry.filename()))) continue;
        std::error_code ignored;
        if (fs::is_regular_file(fs::symlink_status(entry, ignored)) && checkOwnEntry(entry))
            fs::remove(entry, ignored);  // a leftover that stays costs only its space
    }
}

std::FILE* openFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
    // Widening char by char is enough for mode strings, which are ASCII.
    std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string pathText(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path pathFromText(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

}  // namespace kc
