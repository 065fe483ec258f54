#include "platform/linux/shell/xdg_autostart.h"

#include <glib.h>

#include <system_error>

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

// The session skips an entry that is hidden or switched off, and one it can't read.
bool entryStartsTheApp(const fs::path& entry) {
    GKeyFile* file = g_key_file_new();
    bool starts = g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr);
    auto flag = [file](const char* key, bool absent) {
        GError* error = nullptr;
        gboolean value = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, key, &error);
        if (!error) return value == TRUE;
        g_error_free(error);
        return absent;
    };
    if (starts) starts = !flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) && flag("X-GNOME-Autostart-enabled", true);
    g_key_file_free(file);
    return starts;
}

}  // namespace

std::string autostartEntry(const fs::path& executable) {
    // '%' starts a field code in Exec, so a literal one is doubled.
    std::string exec;
    for (char c : quotedArgument(executable.string())) {
        exec += c;
        if (c == '%') exec += '%';
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           std::string(kProductName) +
           "\n"
           "Exec=" +
           exec + " " + std::string(kAutostartArg) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Result<bool> XdgAutostart::isEnabled() {
    if (!entry_) return unknownFolder();
    std::error_code ec;
    bool exists = fs::exists(*entry_, ec);
    if (ec) return systemError(ec);
    return exists && entryStartsTheApp(*entry_);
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
