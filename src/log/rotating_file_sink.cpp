#include "log/rotating_file_sink.h"

#include <spdlog/details/os.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "common/files.h"
#include "log/log.h"

namespace kc::log {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBase = "kestrov-companion_";

// Rotated files sort by when they were last written. A clock that ran ahead
// and was set right leaves files dated later than now: those come first,
// since whatever is written now is newer than they are. Same times sort by
// the stamp, then by the counter that keeps two rotations in one second apart
// ("..._HH-MM-SS_2.log").
struct Rotated {
    fs::path path;
    bool datedAhead = false;
    fs::file_time_type written;
    std::string stamp;
    unsigned long counter = 0;

    bool operator<(const Rotated& other) const {
        if (datedAhead != other.datedAhead) return datedAhead;
        return std::tie(written, stamp, counter) < std::tie(other.written, other.stamp, other.counter);
    }
};

bool digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM-DD_HH-MM-SS", as rotatedName() writes it.
bool isStamp(std::string_view text) {
    static constexpr std::string_view shape = "dddd-dd-dd_dd-dd-dd";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !digits(text.substr(i, 1)) : text[i] != shape[i]) return false;
    }
    return true;
}

// Only names of the exact rotated form count, so a user's own
// "kestrov-companion_notes.log" is neither counted nor deleted.
bool parseRotated(const fs::path& path, Rotated& out) {
    std::string name = pathText(path.filename());
    if (name.rfind(kBase, 0) != 0) return false;
    std::string_view rest = std::string_view(name).substr(kBase.size());
    for (std::string_view ext : {".log.bak", ".log"}) {
        if (!rest.ends_with(ext)) continue;
        std::string_view stem = rest.substr(0, rest.size() - ext.size());
        if (!isStamp(stem.substr(0, 19))) return false;
        std::string_view counter = stem.substr(std::min<std::size_t>(19, stem.size()));
        if (!counter.empty()) {
            if (counter[0] != '_' || !digits(counter.substr(1)) || counter.size() > 10) return false;
            out.counter = std::strtoul(std::string(counter.substr(1)).c_str(), nullptr, 10);
        }
        out.path = path;
        out.stamp = std::string(stem.substr(0, 19));
        return true;
    }
    return false;
}

}  // namespace

RotatingFileSink::RotatingFileSink(fs::path folder, Now now, std::uintmax_t maxBytes)
    : folder_(std::move(folder)), current_(folder_ / kLogFileName), now_(std::move(now)), maxBytes_(maxBytes) {}

RotatingFileSink::~RotatingFileSink() {
    // Nowhere left to report a failed close of the log itself.
    if (file_) (void)std::fclose(file_);
}

namespace {

Status preparePrivateFolder(const fs::path& folder) {
    if (Status made = createPrivateFolders(folder); !made)
        return Error{"can't create " + pathText(folder) + ": " + made.error().message};
    // The log holds what the user said to the device: its folder, and the
    // app's folder around it, must be the user's alone.
    for (const fs::path& own : {folder.parent_path(), folder}) {
        if (own.empty()) continue;
        if (Status made = makeOwnFolderPrivate(own); !made)
            return Error{"can't use " + pathText(own) + ": " + made.error().message};
    }
    return success();
}

}  // namespace

Result<std::shared_ptr<RotatingFileSink>> RotatingFileSink::open(const fs::path& folder, Now now,
                                                                 std::uintmax_t maxBytes) {
    if (Status prepared = preparePrivateFolder(folder); !prepared) return prepared.error();
    std::shared_ptr<RotatingFileSink> sink(new RotatingFileSink(folder, std::move(now), maxBytes));
    if (Status opened = sink->openCurrent(); !opened)
        return Error{"can't open " + pathText(folder / kLogFileName) + ": " + opened.error().message};
    if (sink->size_ >= maxBytes) sink->rotate();
    return sink;
}

Status RotatingFileSink::openCurrent() {
    // Never where a link points, never blocked by a FIFO, never another user's file.
    Result<std::FILE*> opened = openRegularFile(current_, FileUse::AppendOwnPrivate);
    // The system's words for a link here ("too many levels of symbolic links") would puzzle the user.
    if (!opened && opened.error().code == std::errc::too_many_symbolic_link_levels)
        return Error{"it is a link, and the log goes only into a file of the app's own", opened.error().code};
    if (!opened) return opened.error();
    file_ = *opened;
    // Unbuffered, so the size counts only bytes that reached the file: on a
    // full disk nothing grows, and nothing is rotated or deleted for it.
    (void)std::setvbuf(file_, nullptr, _IONBF, 0);
    long end = std::fseek(file_, 0, SEEK_END) == 0 ? std::ftell(file_) : -1;
    size_ = end > 0 ? static_cast<std::uintmax_t>(end) : 0;
    return success();
}

fs::path RotatingFileSink::rotatedName() const {
    std::tm local = spdlog::details::os::localtime(std::chrono::system_clock::to_time_t(now_()));
    char stamp[64];
    (void)std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    fs::path candidate = folder_ / (std::string(kBase) + stamp + ".log");
    std::error_code ec;
    for (unsigned counter = 2; fs::exists(candidate, ec); ++counter)
        candidate = folder_ / (std::string(kBase) + stamp + "_" + std::to_string(counter) + ".log");
    return candidate;
}

void RotatingFileSink::pruneRotated(const fs::path& newest) {
    std::error_code ec;
    const auto now = std::chrono::file_clock::from_sys(now_());
    std::vector<Rotated> rotated;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        Rotated r;
        if (entry.path() == newest || !entry.is_regular_file(ec) || !parseRotated(entry.path(), r)) continue;
        std::error_code timeError;
        r.written = entry.last_write_time(timeError);
        // A time that can't be read tells nothing of the file's age: oldest.
        if (timeError) r.written = fs::file_time_type::min();
        r.datedAhead = r.written > now;
        rotated.push_back(std::move(r));
    }
    std::sort(rotated.begin(), rotated.end());
    for (std::size_t i = 0; i + (kRotatedKept - 1) < rotated.size(); ++i) fs::remove(rotated[i].path, ec);
}

void RotatingFileSink::rotate() {
    fs::path target = rotatedName();
    (void)std::fclose(file_);  // the log can't report on itself; the next line reopens
    file_ = nullptr;
    std::error_code ec;
    fs::rename(current_, target, ec);
    // Only a rotation that took place makes room; a failed one deletes nothing.
    // A failed rename leaves the current file in place; reopening appends to it.
    if (!ec) pruneRotated(target);
    (void)openCurrent();  // without a file, records are lost: the program goes on
}

bool RotatingFileSink::reopenIfGone() {
    if (file_ && stillNamedBy(file_, current_)) return true;
    if (file_) {
        (void)std::fclose(file_);  // its lines have nowhere left to go
        file_ = nullptr;
        lostFile_ = true;
    }
    size_ = 0;
    if (!preparePrivateFolder(folder_) || !openCurrent()) return false;  // lost until the next record
    if (!std::exchange(lostFile_, false)) return true;
    spdlog::details::log_msg note(spdlog::string_view_t(target::app.data(), target::app.size()), spdlog::level::warn,
                                  "log: the log file was deleted or moved while the app ran, so this one is new");
    spdlog::memory_buf_t line;
    formatter_->format(note, line);
    size_ += std::fwrite(line.data(), 1, line.size(), file_);
    return true;
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    // Someone cleaning up may delete the folder while the app runs: the lines
    // after that must not go into a file nobody can find.
    if (!reopenIfGone()) return;
    if (size_ > 0 && size_ + line.size() > maxBytes_) rotate();
    if (!file_) return;
    std::size_t written = std::fwrite(line.data(), 1, line.size(), file_);
    if (written == line.size() || written == 0) {
        size_ += written;
        return;
    }
    // A line cut short by a full disk is taken back, so lines stay whole.
    std::error_code ec;
    fs::resize_file(current_, size_, ec);
    if (ec) size_ += written;
}

void RotatingFileSink::flush_() {
    if (file_) (void)std::fflush(file_);  // a full disk must not stop the program
}

}  // namespace kc::log
