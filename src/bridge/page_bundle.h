#pragma once
// The pages compiled into the executable, served under kestrov://app/.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kc::bridge {

struct BundleFile {
    const char* path;  // relative to the bundle's root: "index.html", "assets/index-1a2b.js"
    const unsigned char* data;
    std::size_t size;
};

std::span<const BundleFile> bundleFiles();

struct PageResource {
    std::string_view body;
    std::string_view mimeType;
};

inline constexpr std::string_view kPageScheme = "kestrov";
inline constexpr std::string_view kPageOrigin = "kestrov://app/";
// Where a web view without custom schemes serves the bundle: a host under a
// reserved name, which no network ever answers.
inline constexpr std::string_view kHttpsPageOrigin = "https://kestrov-companion.example/";

// The bundle file that an address under the origin names (query and fragment
// ignored). Nothing for other addresses, other hosts or paths that try to
// leave the bundle.
std::optional<PageResource> findPage(std::string_view uri, std::string_view origin = kPageOrigin);

// Whether an address is one of our own pages: the only documents allowed to
// load in our web views and to send commands.
bool isOwnPage(std::string_view uri, std::string_view origin = kPageOrigin);

std::string_view mimeTypeFor(std::string_view path);

std::string pageUri(std::string_view page, std::string_view origin = kPageOrigin);

}  // namespace kc::bridge
