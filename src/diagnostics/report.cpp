/*
 * Builds the text of the diagnostics report in two independent parts. reportHead formats copied
 * facts into labelled lines without touching a file, passing changeable values through oneLineText
 * so that each keeps to its line. logSections picks the app's logs out of one folder, sorts them
 * by modification time and has logSectionContent read the end of each. Log content keeps its line
 * breaks and is only made valid UTF-8. A folder that can't be opened is an error, while an
 * unreadable file becomes a note in its section.
 */
#include "diagnostics/report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/errno_text.h"
#include "common/files.h"
#include "common/one_line_text.h"
#include "common/product.h"
#include "common/utf8.h"

namespace kc::diagnostics {

namespace fs = std::filesystem;

// The preprocessor decides this at build time, so an x86_64 build run under emulation on another
// processor still says x86_64.
std::string builtForSystem() {
#if defined(__linux__)
    std::string family = "linux";
#elif defined(_WIN32)
    std::string family = "windows";
#elif defined(__APPLE__)
    std::string family = "macos";
#else
    std::string family = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    return family + " x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return family + " aarch64";
#else
    return family + " unknown";
#endif
}

// Gives the enumerator's own spelling, "NoService", where device::connectionKey gives "noService";
// a new state needs an entry in both.
std::string connectionMemberName(device::ConnectionState state) {
    switch (state) {
        case device::ConnectionState::Searching: return "Searching";
        case device::ConnectionState::Connected: return "Connected";
        case device::ConnectionState::NoService: return "NoService";
        case device::ConnectionState::NeedsPairing: return "NeedsPairing";
        case device::ConnectionState::Incompatible: return "Incompatible";
        case device::ConnectionState::Unsupported: return "Unsupported";
        case device::ConnectionState::BluetoothOff: return "BluetoothOff";
        case device::ConnectionState::NoAdapter: return "NoAdapter";
        case device::ConnectionState::BluetoothStopped: return "BluetoothStopped";
        case device::ConnectionState::NoSystemBus: return "NoSystemBus";
    }
    return "Searching";
}

namespace {

// Values carry texts of the device and the page: each stays on its own line.
void line(std::string& out, std::string_view label, const std::string& value) {
    std::string padded(label);
    // The resize pads and also cuts: "Update:" gets six spaces, "App version:" one, and a label of
    // more than 13 characters would lose its end.
    padded.resize(13, ' ');
    out += padded + oneLineText(value) + "\n";
}

std::string trueFalse(bool value) { return value ? "true" : "false"; }

struct FileCloser {
    void operator()(std::FILE* file) const { (void)std::fclose(file); }  // only read
};

// A link could lead anywhere (a private key, /dev/zero) and a FIFO would
// block the worker for good: the app writes its logs as regular files only.
Result<std::string> logSectionContent(const fs::path& path, std::uintmax_t limit) {
    Result<std::FILE*> opened = openRegularFile(path, FileUse::Read);
    if (!opened) return opened.error();
    // Takes ownership at once, so each early return below closes the file.
    std::unique_ptr<std::FILE, FileCloser> file(*opened);
    // The size is taken from the open file, not from the path, so the file measured is the file
    // read. A failed seek and a failed tell both end as -1.
    long size = std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : -1;
    if (size < 0) return errnoError(errno);
    std::string head;
    auto unsignedSize = static_cast<std::uintmax_t>(size);
    // With the default limit, a file of 1,000,300 bytes gets a note that the first 300 were left
    // out. The note itself comes on top of the limit.
    if (unsignedSize > limit) {
        head = "(the first " + std::to_string(unsignedSize - limit) + " bytes left out: a log section holds at most " +
               std::to_string(limit) + " bytes)\n";
    }
    // Counts back from the end: 1,000,000 bytes for that large file, while one of 500 bytes goes
    // back 500, to its start.
    if (std::fseek(file.get(), -static_cast<long>(std::min(unsignedSize, limit)), SEEK_END) != 0)
        return errnoError(errno);
    std::string content(static_cast<std::size_t>(std::min(unsignedSize, limit)), '\0');
    // A short read leaves zero filler at the end of the buffer; shrinking to the count read drops
    // it.
    content.resize(std::fread(content.data(), 1, content.size(), file.get()));
    // The C standard doesn't require fread to set errno, so a zero is replaced by EIO rather than
    // reported as success.
    if (std::ferror(file.get())) return errnoError(errno ? errno : EIO);
    // Starting at a byte count can split a multi-byte character; its leftover bytes become U+FFFD
    // here instead of making the whole report invalid UTF-8.
    return head + toValidUtf8(content);
}

}  // namespace

// Device info, slot, update and status add lines only when present: 17 lines with all of them, 11
// with none.
std::string reportHead(const ReportFacts& f) {
    std::string out = "Kestrov Companion diagnostics\n";
    line(out, "Generated:", f.generatedAt);
    line(out, "App version:", std::string(kShortVersion));
    line(out, "Identifier:", std::string(kAppId));
    line(out, "System:", builtForSystem());
    line(out, "WebView:", f.webView);
    line(out, "Kestrov:", connectionMemberName(f.device.connection));
    if (f.device.info) {
        line(out, "Firmware:", f.device.info->firmware);
        line(out, "Protocol:", std::to_string(f.device.info->protocol));
        line(out, "Device Id:", f.device.info->id);
    }
    if (f.device.slot) line(out, "App slot:", *f.device.slot);
    // Reads like "Sending 1.2.0 (300 of 1000 bytes)", with a colon and the error text after it
    // when there is one.
    if (f.update) {
        line(out, "Update:",
             f.update->stage + " " + f.update->version + " (" + std::to_string(f.update->done) + " of " +
                 std::to_string(f.update->size) + " bytes)" + (f.update->error ? ": " + *f.update->error : ""));
    }
    // A battery without a reading keeps its -1 and prints as "-1%".
    if (const auto& s = f.device.status) {
        line(out, "Status:",
             "battery " + std::to_string(s->battery) + "%, charging " + trueFalse(s->charging) + ", " + s->state +
                 ", pointer " + s->pointer + ", speech " + s->speech);
    }
    std::string deviceSettings = f.deviceSettingsState;
    for (const auto& [key, value] : f.deviceSettingsValues)
        deviceSettings.append(", ").append(key).append("=").append(value);
    // This label has 17 characters, too long for line()'s column of 13, so the line is put
    // together here. With no values it holds the state alone, such as "Unavailable".
    out += "Kestrov settings: " + oneLineText(deviceSettings) + "\n";
    line(out, "Key clicks:",
         std::string(settings::onOff(f.settings.keyClicks)) + ", chord window " +
             std::to_string(f.settings.chordWindowMs) + " ms, Kestrov takes commands: " + trueFalse(f.device.commands));
    line(out, "Feedback:",
         std::string(settings::onOff(f.settings.feedback)) + ", " + std::to_string(f.settings.feedbackMs) + " ms");
    line(out, "Theme:", settings::themeName(f.settings.theme, f.words));
    return out;
}

Result<std::string> logSections(const std::optional<fs::path>& folder, std::uintmax_t sectionLimit) {
    if (!folder) return Error{"can't find the log folder"};
    struct LogFile {
        fs::path path;
        std::optional<fs::file_time_type> modified;
    };
    std::vector<LogFile> files;
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    if (ec) return systemError(ec, "can't read the log folder " + pathText(*folder));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return systemError(ec, "can't read the log folder " + pathText(*folder));
        std::string name = pathText(it->path().filename());
        // rfind from position 0 tests only the start of the name. "kestrov-companion.log" and
        // "kestrov-companion-2.log" pass; "kestrov-companion.log.1" is skipped for its ending.
        if (name.rfind("kestrov-companion", 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0)
            continue;
        // Has its own error code, so a file whose time can't be read stays in the list and leaves
        // the loop's code alone.
        std::error_code timeError;
        auto modified = fs::last_write_time(it->path(), timeError);
        files.push_back({it->path(), timeError ? std::nullopt : std::optional(modified)});
    }
    // Equal times fall back to the path, so the order doesn't depend on how the folder happens to
    // be listed.
    std::sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) {
        if (a.modified != b.modified) return a.modified < b.modified;  // an unknown time sorts first
        return a.path < b.path;
    });
    // A report that silently lacks its logs would pass for one of a quiet app.
    if (files.empty()) return "\n(no log files in " + oneLineText(pathText(*folder)) + ")\n";
    std::string out;
    for (const auto& file : files) {
        // The leading line feed ends a log whose last line was unfinished, and leaves a blank line
        // after one that was complete.
        out += "\n===== " + pathText(file.path.filename()) + " =====\n";
        Result<std::string> content = logSectionContent(file.path, sectionLimit);
        // A file that fails to open or read costs only its own section; the others still reach the
        // report.
        out += content ? *content : "(can't read: " + content.error().message + ")\n";
    }
    return out;
}

}  // namespace kc::diagnostics
