#include "firmware/text_field.h"

#include <algorithm>

namespace kc::firmware {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `at`, or 0 with `bad` set to the
// length of the maximal invalid prefix to replace by one U+FFFD.
std::size_t validSequence(std::span<const std::uint8_t> s, std::size_t at, std::size_t& bad) {
    const std::uint8_t lead = s[at];
    bad = 1;
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (at + i >= s.size()) {
            bad = i;
            return 0;
        }
        std::uint8_t c = s[at + i];
        std::uint8_t min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
        if (c < min || c > max) {
            bad = i;
            return 0;
        }
    }
    return need + 1;
}

char32_t codePointAt(std::string_view text, std::size_t at, std::size_t& length) {
    auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
    char32_t lead = b(0);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if (lead < 0xE0) {
        length = 2;
        return ((lead & 0x1F) << 6) | (b(1) & 0x3F);
    }
    if (lead < 0xF0) {
        length = 3;
        return ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    }
    length = 4;
    return ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::string decodeLossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t bad = 0;
        std::size_t length = validSequence(bytes, at, bad);
        if (length == 0) {
            out += kReplacement;
            at += bad;
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
    }
    return out;
}

std::string trimUnicodeSpace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!isWhiteSpace(codePointAt(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        std::size_t length = 0;
        bool space = isWhiteSpace(codePointAt(text, at, length));
        at += length;
        if (!space) end = at;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string readTextField(std::span<const std::uint8_t> field) {
    auto zero = std::find(field.begin(), field.end(), std::uint8_t{0});
    return trimUnicodeSpace(decodeLossy(field.first(static_cast<std::size_t>(zero - field.begin()))));
}

}  // namespace kc::firmware
