#include "platform/linux/shell/xdg_autostart.h"

#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <string_view>
#include <system_error>
#include <vector>

#include "common/errno_text.h"
#include "common/files.h"
#include "common/product.h"

namespace kc::platform::linux_desktop {

namespace fs = std::filesystem;

namespace {

// Quoting rules of the Exec key, then the string escapes of the key file.
std::string quotedArgument(const std::string& arg) {
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\')
            escaped += "\\\\";
        else
            escaped += c;
    }
    return escaped;
}

// The key file format has no quoting that keeps a line break inside a value,
// so such a path could end the Exec line and add keys of its own.
bool holdsControlCharacter(const std::string& text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

Error unknownFolder() { return failure("the autostart folder is unknown: neither XDG_CONFIG_HOME nor HOME is set"); }

// A shell runs a program whose path holds a '%': the session looks for the
// program named in Exec before it reads "%%" as "%", so that path can't stand
// first in Exec.
constexpr const char* kShell = "/bin/sh";
std::string shellScript() { return "exec \"$0\" " + std::string(kAutostartArg); }

// '%' starts a field code in Exec, so a literal one is doubled.
std::string execArgument(const std::string& arg) {
    std::string exec;
    for (char c : quotedArgument(arg)) {
        exec += c;
        if (c == '%') exec += '%';
    }
    return exec;
}

std::string execValue(const fs::path& executable) {
    const std::string path = executable.string();
    if (path.find('%') == std::string::npos) return execArgument(path) + " " + std::string(kAutostartArg);
    return std::string(kShell) + " -c " + execArgument(shellScript()) + " " + execArgument(path);
}

// The program and arguments an Exec value (as the key file reads it) runs:
// "%%" is a '%', any other field code makes it no entry of ours.
std::optional<std::vector<std::string>> commandOf(const std::string& exec) {
    std::string expanded;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '%') {
            expanded += exec[i];
            continue;
        }
        if (i + 1 >= exec.size() || exec[i + 1] != '%') return std::nullopt;
        expanded += '%';
        ++i;
    }
    gchar** parts = nullptr;
    if (!g_shell_parse_argv(expanded.c_str(), nullptr, &parts, nullptr)) return std::nullopt;
    std::vector<std::string> argv;
    for (gchar** part = parts; *part; ++part) argv.emplace_back(*part);
    g_strfreev(parts);
    return argv;
}

// What the key file reads from the Exec line of our own entry.
std::string ownExecAsRead(const fs::path& executable) {
    GKeyFile* file = g_key_file_new();
    const std::string text = autostartEntry(executable);
    std::string exec;
    if (g_key_file_load_from_data(file, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr)) {
        gchar* value = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
        exec = value ? value : "";
        g_free(value);
    }
    g_key_file_free(file);
    return exec;
}

// On only for our own entry as the session would start it: GLib, as the
// sessions use it, refuses an entry that isn't an application or whose
// program (Exec, TryExec) is gone; the session skips one that is hidden,
// switched off or meant for other desktops; and it must run this program
// with "--autostart", nothing else.
bool entryStartsTheApp(const fs::path& entry, const fs::path& executable) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (!info) return false;
    bool starts = !g_desktop_app_info_get_is_hidden(info) && g_desktop_app_info_get_show_in(info, nullptr);
    if (starts && g_desktop_app_info_has_key(info, "X-GNOME-Autostart-enabled"))
        starts = g_desktop_app_info_get_boolean(info, "X-GNOME-Autostart-enabled");
    if (starts) {
        gchar* exec = g_desktop_app_info_get_string(info, G_KEY_FILE_DESKTOP_KEY_EXEC);
        auto command = commandOf(exec ? exec : "");
        g_free(exec);
        starts = command && command == commandOf(ownExecAsRead(executable));
    }
    g_object_unref(info);
    return starts;
}

}  // namespace

std::string autostartEntry(const fs::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           std::string(kProductName) +
           "\n"
           "Exec=" +
           execValue(executable) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

fs::path installedProgram(const fs::path& running) {
    constexpr std::string_view kDeleted = " (deleted)";
    const std::string text = running.string();
    if (!text.ends_with(kDeleted)) return running;
    fs::path replaced = text.substr(0, text.size() - kDeleted.size());
    std::error_code ec;
    return fs::exists(replaced, ec) ? replaced : running;
}

Result<bool> XdgAutostart::isEnabled() {
    if (!entry_) return unknownFolder();
    std::error_code ec;
    bool exists = fs::exists(*entry_, ec);
    if (ec) return systemError(ec);
    return exists && entryStartsTheApp(*entry_, executable_);
}

Status XdgAutostart::enable() {
    if (!entry_) return unknownFolder();
    if (holdsControlCharacter(executable_.string()))
        return failure(
            "can't start with the session: the program's path holds a control character, which a "
            "start-up entry can't carry");
    if (Status made = createPrivateFolders(entry_->parent_path()); !made)
        return failure("can't create " + pathText(entry_->parent_path()), made.error());
    if (Status written = replaceFileContent(*entry_, autostartEntry(executable_)); !written)
        return failure("can't write " + pathText(*entry_), written.error());
    return success();
}

Status XdgAutostart::disable() {
    if (!entry_) return unknownFolder();
    std::error_code ec;
    fs::remove(*entry_, ec);
    if (ec) return systemError(ec, "can't remove " + entry_->string());
    return success();
}

}  // namespace kc::platform::linux_desktop
