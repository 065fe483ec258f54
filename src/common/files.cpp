#include "common/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kc {

namespace fs = std::filesystem;

Result<std::string> readWholeFile(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return Error{std::strerror(EISDIR)};
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{std::strerror(errno)};
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Error{"read error"};
    return content;
}

Status replaceFileContent(const fs::path& path, std::string_view content) {
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) return Error{ec.message()};
    }
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return Error{std::strerror(errno)};
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            int err = errno;
            out.close();
            fs::remove(temporary, ec);
            return Error{std::strerror(err)};
        }
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return Error{ec.message()};
    }
    return success();
}

}  // namespace kc
