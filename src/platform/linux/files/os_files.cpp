// The file calls of the core that the standard library lacks. Built into the
// core (see CMakeLists.txt); each OS brings its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/errno_text.h"
#include "common/files.h"

namespace kc {

namespace {

// Another user's file or folder, or one that others may write, in a place of
// the app's own could be read by them or swapped under the app. The user's
// own is made private; a failed chmod is an error, not a shrug.
Status ownAndPrivate(int fd, const struct stat& info, mode_t mode) {
    if (info.st_uid != geteuid()) return Error{std::string(kOwnedByAnotherUser)};
    if ((info.st_mode & 07777) != mode && fchmod(fd, mode) != 0) return errnoError(errno);
    return success();
}

}  // namespace

Result<std::FILE*> openRegularFile(const std::filesystem::path& path, FileUse use) {
    // Non-blocking: opening a FIFO or a device under the name returns at once.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (use == FileUse::ReadFollowingLinks || use == FileUse::Read)
        flags |= O_RDONLY;
    else
        flags |= O_WRONLY | O_APPEND | O_CREAT;
    if (use != FileUse::ReadFollowingLinks) flags |= O_NOFOLLOW;
    int fd = open(path.c_str(), flags, S_IRUSR | S_IWUSR);
    // A FIFO without a reader, opened for writing, answers ENXIO.
    if (fd < 0) return errno == ENXIO ? Error{std::string(kNotARegularFile)} : errnoError(errno);
    // What was opened is what counts: the name may have changed since anyone looked.
    struct stat info {};
    Status suitable = fstat(fd, &info) != 0    ? Status(errnoError(errno))
                      : !S_ISREG(info.st_mode) ? Status(Error{std::string(kNotARegularFile)})
                                               : success();
    if (suitable && use == FileUse::AppendOwnPrivate) suitable = ownAndPrivate(fd, info, S_IRUSR | S_IWUSR);
    if (suitable) {
        int status = fcntl(fd, F_GETFL);
        if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) suitable = errnoError(errno);
    }
    std::FILE* file = suitable ? fdopen(fd, use == FileUse::AppendOwnPrivate ? "ab" : "rb") : nullptr;
    if (!file) {
        Error reason = suitable ? errnoError(errno) : suitable.error();
        (void)close(fd);  // nothing was written
        return reason;
    }
    return file;
}

Status checkOwnEntry(const std::filesystem::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return errnoError(errno);
    if (info.st_uid != geteuid()) return Error{std::string(kOwnedByAnotherUser)};
    return success();
}

bool stillNamedBy(std::FILE* file, const std::filesystem::path& path) {
    struct stat open {};
    struct stat named {};
    if (fstat(fileno(file), &open) != 0 || lstat(path.c_str(), &named) != 0) return false;
    return open.st_nlink > 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

namespace {

// A user may keep the app's folder on another disk behind a link of their
// own. It is used only when it leads to a folder that is already theirs
// alone: what it points to is not the app's to change.
Status acceptLinkedFolder(const std::filesystem::path& folder, const struct stat& link) {
    if (link.st_uid != geteuid()) return Error{"a link another user made"};
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == ENOTDIR ? Error{"a link to something that isn't a folder"} : errnoError(errno);
    struct stat info {};
    Status accepted = fstat(fd, &info) != 0      ? Status(errnoError(errno))
                      : info.st_uid != geteuid() ? Status(Error{"a link to a folder of another user"})
                      : (info.st_mode & 077) != 0
                          ? Status(Error{"a link to a folder others may open (make that folder private: chmod 700)"})
                          : success();
    (void)close(fd);  // read-only
    return accepted;
}

}  // namespace

Status makeOwnFolderPrivate(const std::filesystem::path& folder) {
    struct stat link {};
    if (lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return acceptLinkedFolder(folder, link);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOTDIR || errno == ELOOP ? Error{"not a folder"} : errnoError(errno);
    struct stat info {};
    Status made = fstat(fd, &info) != 0 ? Status(errnoError(errno)) : ownAndPrivate(fd, info, S_IRWXU);
    (void)close(fd);  // read-only
    return made;
}

Status flushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) return errnoError(errno);
    return success();
}

Status flushFolderToDisk(const std::filesystem::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errnoError(errno);
    int synced = fsync(fd);
    int error = errno;
    (void)close(fd);  // read-only: nothing to lose
    // Some file systems have nothing to flush for a folder and say so.
    if (synced != 0 && error != EINVAL && error != ENOTSUP) return errnoError(error);
    return success();
}

}  // namespace kc
