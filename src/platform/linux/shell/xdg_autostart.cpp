#include "platform/linux/shell/xdg_autostart.h"

#include <fstream>
#include <system_error>

#include "app/product.h"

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
        if (c == '\\') escaped += "\\\\";
        else escaped += c;
    }
    return escaped;
}

Error unknownFolder() { return failure("the autostart folder is unknown: neither XDG_CONFIG_HOME nor HOME is set"); }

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
           "Name=" + std::string(app::kProductName) + "\n"
           "Exec=" + exec + " " + std::string(app::kAutostartArg) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Result<bool> XdgAutostart::isEnabled() {
    if (!entry_) return unknownFolder();
    std::error_code ec;
    bool exists = fs::exists(*entry_, ec);
    if (ec) return failure(ec.message());
    return exists;
}

Status XdgAutostart::enable() {
    if (!entry_) return unknownFolder();
    std::error_code ec;
    fs::create_directories(entry_->parent_path(), ec);
    if (ec) return failure("can't create " + entry_->parent_path().string() + ": " + ec.message());
    std::ofstream out(*entry_, std::ios::binary | std::ios::trunc);
    out << autostartEntry(executable_);
    out.close();
    if (!out) return failure("can't write " + entry_->string());
    return success();
}

Status XdgAutostart::disable() {
    if (!entry_) return unknownFolder();
    std::error_code ec;
    fs::remove(*entry_, ec);
    if (ec) return failure("can't remove " + entry_->string() + ": " + ec.message());
    return success();
}

}  // namespace kc::platform::linux_desktop
