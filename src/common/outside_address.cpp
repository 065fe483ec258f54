#include "common/outside_address.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace kc {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A mail program takes headers and attachments from a mailto: link too; only
// a subject and a body may come along with the address.
bool mailFieldsAllowed(std::string_view url) {
    auto question = url.find('?');
    if (question == std::string_view::npos) return true;
    std::string_view query = url.substr(question + 1);
    while (true) {
        auto amp = query.find('&');
        std::string_view field = query.substr(0, amp);
        std::string key = lower(percentDecoded(field.substr(0, field.find('='))));
        if (key != "subject" && key != "body") return false;
        if (amp == std::string_view::npos) return true;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace

bool openerAllows(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    static constexpr std::array<std::string_view, 4> schemes{"http", "https", "mailto", "tel"};
    std::string scheme = lower(url.substr(0, colon));
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) return false;
    if ((scheme == "http" || scheme == "https") && url.substr(colon + 1, 2) != "//") return false;
    if (scheme == "mailto" && !mailFieldsAllowed(url)) return false;
    // A handler gets the address as one argument; control characters have no place in it.
    return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace kc
