#include "common/one_line_text.h"

#include <cstdio>

namespace kc {

namespace {

// The code point of the UTF-8 sequence at `at` when it is one to escape, and its length.
struct Escaped {
    unsigned codePoint = 0;
    std::size_t length = 0;
};

Escaped escapedSequence(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
    unsigned lead = byte(0);
    if (lead == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return {byte(1), 2};  // C1 controls, U+0085 among them
    if (lead == 0xC2 && byte(1) == 0xAD) return {0x00AD, 2};                      // soft hyphen
    if (lead == 0xD8 && byte(1) == 0x9C) return {0x061C, 2};                      // Arabic letter mark
    if (lead == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return {0xFEFF, 3};   // zero width no-break space
    if (lead != 0xE2 || (byte(2) & 0xC0) != 0x80) return {};
    unsigned codePoint = 0x2000 + ((byte(1) & 0x3F) << 6) + (byte(2) & 0x3F);
    // Invisible ones would let two names or Ids that differ look the same.
    bool hidden = codePoint == 0x200B || codePoint == 0x2060 ||    // zero width space, word joiner
                  codePoint == 0x200E || codePoint == 0x200F ||    // marks
                  (codePoint >= 0x2028 && codePoint <= 0x202E) ||  // separators, embeddings, overrides
                  (codePoint >= 0x2066 && codePoint <= 0x2069);    // isolates
    if (byte(1) < 0x80 || byte(1) > 0x81 || !hidden) return {};
    return {codePoint, 3};
}

}  // namespace

std::string oneLineText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        char escape[8];
        int n = 0;
        std::size_t length = 1;
        if (c == '\n')
            n = std::snprintf(escape, sizeof escape, "\\n");
        else if (c == '\r')
            n = std::snprintf(escape, sizeof escape, "\\r");
        else if (c == '\t')
            n = std::snprintf(escape, sizeof escape, "\\t");
        else if (c < 0x20 || c == 0x7f)
            n = std::snprintf(escape, sizeof escape, "\\x%02x", c);
        else if (Escaped e = escapedSequence(text, i); e.length > 0) {
            n = std::snprintf(escape, sizeof escape, "\\u%04x", e.codePoint);
            length = e.length;
        }
        if (n > 0)
            out.append(escape, static_cast<std::size_t>(n));
        else
            out += text[i];
        // Steps over the whole sequence, or its trailing bytes would be copied after the escape.
        i += length;
    }
    return out;
}

}  // namespace kc
