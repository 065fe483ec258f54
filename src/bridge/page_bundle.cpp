/*
 * Maps a page address to a file in the compiled-in bundle and its MIME type. pathIn strips the
 * origin, query and fragment, and findPage looks up what remains. isOwnPage tests the origin
 * alone, so it also accepts an address that has no file behind it.
 */
#include "bridge/page_bundle.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kc::bridge {

namespace {

// The result views uri's characters, so uri must outlive it. After the origin,
// "assets/a.js?v=2#top" gives "assets/a.js", and nothing at all, or only a query, gives
// "index.html".
std::optional<std::string_view> pathIn(std::string_view uri, std::string_view origin) {
    if (!uri.starts_with(origin)) return std::nullopt;
    std::string_view path = uri.substr(origin.size());
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) return "index.html";
    return path;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

// Suffixes are compared case-sensitively, so "a.PNG" falls through to the octet-stream default.
// Each includes its dot, which keeps "a.mjs" from matching ".js".
std::string_view mimeTypeFor(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain"},
        {".map", "application/json"},
    }};
    for (const auto& [ext, type] : types)
        if (endsWith(path, ext)) return type;
    return "application/octet-stream";
}

bool isOwnPage(std::string_view uri, std::string_view origin) { return pathIn(uri, origin).has_value(); }

std::optional<PageResource> findPage(std::string_view uri, std::string_view origin) {
    auto path = pathIn(uri, origin);
    if (!path) return std::nullopt;
    // Bundle paths are exact names, so "..", "%2e" and the like simply match nothing.
    auto files = bundleFiles();
    auto found = std::find_if(files.begin(), files.end(), [&](const BundleFile& f) { return *path == f.path; });
    if (found == files.end()) return std::nullopt;
    // The body is a view of the bundle's bytes with an explicit size, so binary files holding zero
    // bytes come through whole.
    return PageResource{{reinterpret_cast<const char*>(found->data), found->size}, mimeTypeFor(found->path)};
}

std::string pageUri(std::string_view page, std::string_view origin) { return std::string(origin) + std::string(page); }

}  // namespace kc::bridge
