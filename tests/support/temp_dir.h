#pragma once
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

namespace kc::testing {

// A user's folder as Windows and Linux both allow it: the app must carry it
// as UTF-8 everywhere, never through the Windows code page.
inline const std::filesystem::path kNonAsciiFolder = u8"Zo\u00eb \u00c5ngstr\u00f6m";

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() / ("kestrov-test-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        if (std::filesystem::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
        // Windows won't delete a read-only file that a test left behind.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
            if (!entry.is_symlink(ec))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace kc::testing
